-- Tests of reaper/knobcellar.lua against a stand-in of REAPER's API.
--
--   lua5.4 knobcellar_test.lua MODULE PARAMETER_ORDER_TABLE [GROUP]
--
-- PARAMETER_ORDER_TABLE is what PrintParameterOrder writes from the plug-in's
-- own bank: the stand-in lays out its VST3 and Audio Unit banks from it, so
-- the module's own mapping is checked against the plug-in, not against itself.

local module_path, table_path, only_group = ...
assert(module_path and table_path, "usage: knobcellar_test.lua MODULE PARAMETER_ORDER_TABLE [GROUP]")

local here = arg[0]:match("^(.*[/\\])") or "./"
local standin = dofile(here .. "reaper_standin.lua")

local NUM = 2048
local MONITORING = 0x1000000

-------------------------------------------------------------------------------
-- The plug-in's parameter order

local function read_order(path)
  local file = assert(io.open(path, "r"))
  local rows = {}
  local header = file:read("l")
  assert(header == "number\tidentifier\tvst3_index\tau_index\tau_id", "unexpected header: " .. tostring(header))
  for line in file:lines() do
    local number, identifier, vst3, au, au_id = line:match("^(%d+)\t(%S+)\t(%d+)\t(%d+)\t(%d+)$")
    assert(number, "unreadable line: " .. line)
    rows[#rows + 1] = { number = math.tointeger(tonumber(number)), identifier = identifier,
                        vst3 = math.tointeger(tonumber(vst3)), au = math.tointeger(tonumber(au)),
                        au_id = math.tointeger(tonumber(au_id)) }
    assert(rows[#rows].number == #rows, "rows out of order at line " .. line)
  end
  file:close()
  assert(#rows == NUM, ("the table holds %d parameters, not %d"):format(#rows, NUM))
  return rows
end

local order = read_order(table_path)

-- Knobcellar as one build shows it to REAPER: its parameters at the places the
-- plug-in's table gives, named from names[number] or by default; the VST3
-- wrapper adds its Bypass last.
local function knobcellar(format, names)
  local parameters = {}
  for number, row in ipairs(order) do
    local index = format == "AU" and row.au or row.vst3
    assert(parameters[index + 1] == nil, "two parameters at index " .. index)
    parameters[index + 1] = { ident = row.identifier, name = names and names[number] or ("Parameter " .. number) }
  end
  assert(#parameters == NUM, "the table's indexes leave gaps")
  if format == "VST3" then parameters[NUM + 1] = { ident = "bypass", name = "Bypass" } end
  return { name = format .. ": Knobcellar (Knobcellar)", type = format, parameters = parameters }
end

local FORMATS = { "VST3", "AU" }

-------------------------------------------------------------------------------
-- A small harness

local groups, group_order = {}, {}

local function case(group, name, fn)
  if not groups[group] then
    groups[group] = {}
    group_order[#group_order + 1] = group
  end
  table.insert(groups[group], { name = name, fn = fn })
end

local function fail(message)
  error(message, 3)
end

local function expect_eq(actual, expected, what)
  if actual ~= expected then
    fail(("%s: expected %s, got %s"):format(what, tostring(expected), tostring(actual)))
  end
end

local function expect(condition, what)
  if not condition then fail(what) end
end

-- Runs fn and expects it to raise an error whose message contains text.
local function expect_error(fn, text, what)
  local ok, message = pcall(fn)
  if ok then fail(what .. ": no error raised") end
  if not tostring(message):find(text, 1, true) then
    fail(("%s: error %q does not say %q"):format(what, tostring(message), text))
  end
end

-- A fresh REAPER stand-in and a fresh copy of the module that uses it.
local function setup()
  local api, world = standin.new()
  reaper = api -- ReaScript's global
  local module = dofile(module_path)
  return module, world
end

-- A REAPER with the given build installed and one instance in the monitoring chain.
local function with_instance(format, names)
  local module, world = setup()
  local plugin = world:install(knobcellar(format, names))
  local instance = world:add_monitoring(plugin)
  return module, world, instance
end

-------------------------------------------------------------------------------
-- ParameterOrder: the mapping of every parameter number, in both builds

case("ParameterOrder", "the plug-in's table has the documented Audio Unit order", function()
  local module = setup()
  local seen = {}
  for number, row in ipairs(order) do
    expect_eq(row.identifier, "param" .. (number - 1), "identifier of " .. number)
    expect_eq(row.vst3, number - 1, "VST3 index of " .. number)
    expect(row.au_id & 0x80000000 == 0, "bit 31 of the AU ID of " .. number)
    expect(not seen[row.au_id], "AU ID of " .. number .. " repeats")
    seen[row.au_id] = true
    expect_eq(module.audio_unit_id(row.identifier), row.au_id, "Lua AU ID of " .. row.identifier)
  end
  for _, landmark in ipairs { { 1, 0 }, { 10, 9 }, { 101, 10 }, { 1000, 909 }, { 11, 910 }, { 100, 999 },
                              { 1001, 1000 }, { 2048, 2047 } } do
    expect_eq(order[landmark[1]].au, landmark[2], "AU index of number " .. landmark[1])
  end
end)

for _, format in ipairs(FORMATS) do
  case("ParameterOrder", format .. ": every number maps to the plug-in's index", function()
    local module = with_instance(format)
    local store = assert(module.find())
    expect_eq(store.format, format, "format")
    for number, row in ipairs(order) do
      expect_eq(store:index(number), format == "AU" and row.au or row.vst3, "index of number " .. number)
    end
  end)

  case("ParameterOrder", format .. ": each value lands on the parameter with the number's identifier", function()
    local module, world, instance = with_instance(format)
    local store = assert(module.find())
    for number = 1, NUM do store:set(number, number / 4096) end
    for number, row in ipairs(order) do
      expect_eq(world:value(instance, row.identifier), number / 4096, "value of " .. row.identifier)
      expect_eq(store:get(number), number / 4096, "get(" .. number .. ")")
    end
    if format == "VST3" then
      expect_eq(world:value(instance, "bypass"), nil, "the wrapper's Bypass")
    end
  end)
end

-------------------------------------------------------------------------------
-- Find: which instance the handle addresses

case("Find", "finds the instance behind other monitoring FX", function()
  local module, world = setup()
  world:add_monitoring(standin.plugin("JS: Limiter", "JS", { "Threshold" }))
  world:add_monitoring(world:install(knobcellar("VST3")))
  local store = assert(module.find())
  local track, fx = store:address()
  expect_eq(track, reaper.GetMasterTrack(0), "track")
  expect_eq(fx, MONITORING + 1, "FX index")
end)

case("Find", "ignores an instance on the master track's own chain", function()
  local module, world = setup()
  world:add_master_fx(world:install(knobcellar("VST3")))
  local store, message = module.find()
  expect_eq(store, nil, "handle")
  expect(message:find("not in the monitoring FX chain", 1, true), "message: " .. tostring(message))
  expect_eq(world:count("TrackFX_AddByName"), 0, "AddByName calls")
end)

case("Find", "finds a renamed instance by the plug-in's own name", function()
  local module, _, instance = with_instance("AU")
  instance.renamed = "Scene store"
  local store = assert(module.find())
  expect_eq(store.format, "AU", "format")
end)

case("Find", "uses the first of two instances", function()
  local module, world, first = with_instance("VST3")
  local second = world:add_monitoring(first.plugin)
  local store = assert(module.find())
  store:set(7, 0.25)
  expect_eq(world:value(first, "param6"), 0.25, "first instance")
  expect_eq(world:value(second, "param6"), nil, "second instance")
end)

case("Find", "follows the instance when the chain changes before it", function()
  local module, world, instance = with_instance("AU")
  local store = assert(module.find())
  world:add_monitoring(standin.plugin("JS: Limiter", "JS", { "Threshold" }), 0)
  store:set(11, 0.5)
  expect_eq(world:value(instance, "param10"), 0.5, "value")
  expect_eq(select(2, store:address()), MONITORING + 1, "FX index")
end)

case("Find", "takes up a replacing instance of the other build", function()
  local module, world, old = with_instance("VST3")
  local store = assert(module.find())
  world:remove_monitoring(old)
  local new = world:add_monitoring(world:install(knobcellar("AU")))
  store:set(11, 0.75)
  expect_eq(store.format, "AU", "format")
  expect_eq(world:value(new, "param10"), 0.75, "value on the new instance")
end)

-------------------------------------------------------------------------------
-- Insertion

case("Insertion", "adds the plug-in at the top of the monitoring chain", function()
  local module, world = setup()
  world:install(knobcellar("VST3"))
  local other = world:add_monitoring(standin.plugin("JS: Limiter", "JS", { "Threshold" }))
  local store = assert(module.find { insert = true })
  expect_eq(#world.monitoring, 2, "monitoring FX")
  expect_eq(world.monitoring[2], other, "the FX already there")
  expect_eq(#world.master_fx, 0, "master track FX")
  expect_eq(select(2, store:address()), MONITORING, "FX index")
  store:set(2048, 1.0)
  expect_eq(world:value(world.monitoring[1], "param2047"), 1.0, "value")
end)

case("Insertion", "adds nothing when an instance is there", function()
  local module, world = with_instance("AU")
  assert(module.find { insert = true })
  expect_eq(world:count("TrackFX_AddByName"), 0, "AddByName calls")
  expect_eq(#world.monitoring, 1, "monitoring FX")
end)

case("Insertion", "adds nothing unless asked", function()
  local module, world = setup()
  world:install(knobcellar("VST3"))
  local store, message = module.find { insert = false }
  expect_eq(store, nil, "handle")
  expect(message:find("insert = true", 1, true), "message: " .. tostring(message))
  expect_eq(#world.monitoring, 0, "monitoring FX")
end)

case("Insertion", "says when the plug-in is not installed", function()
  local module, world = setup()
  world:install(standin.plugin("VST3: Other (Vendor)", "VST3", { "Gain" }))
  local store, message = module.find { insert = true }
  expect_eq(store, nil, "handle")
  expect(message:find("Knobcellar is not installed", 1, true), "message: " .. tostring(message))
  expect_eq(#world.monitoring, 0, "monitoring FX")
end)

-------------------------------------------------------------------------------
-- NameCache: lookups by name

for _, format in ipairs(FORMATS) do
  case("NameCache", format .. ": a name stands for its lowest parameter number", function()
    -- On the Audio Unit, number 101 comes before number 11 in REAPER's order.
    local module, world, instance = with_instance(format, { [11] = "Tempo", [101] = "Tempo", [2048] = "Last" })
    local store = assert(module.find())
    expect_eq(store:index_of_name("Tempo"), 11, "Tempo")
    expect_eq(store:index_of_name("Last"), 2048, "Last")
    expect_eq(store:index_of_name("Parameter 12"), 12, "a default name")
    expect_eq(store:index_of_name("Nothing"), nil, "an unknown name")
    expect_eq(store:name(101), "Tempo", "name(101)")

    store:set_by_name("Tempo", 0.125)
    expect_eq(world:value(instance, "param10"), 0.125, "param10")
    expect_eq(world:value(instance, "param100"), nil, "param100")
    expect_eq(store:get_by_name("Tempo"), 0.125, "get_by_name")
  end)
end

case("NameCache", "reads the names once per instance", function()
  local module, world = with_instance("AU", { [5] = "Scene" })
  local store = assert(module.find())
  store:index_of_name("Scene")
  expect_eq(world:count("TrackFX_GetParamName"), NUM, "names read by the first lookup")
  store:index_of_name("Nothing")
  store:get_by_name("Scene")
  store:set_by_name("Parameter 9", 0.5)
  expect_eq(world:count("TrackFX_GetParamName"), NUM, "names read after more lookups")

  world:add_monitoring(standin.plugin("JS: Limiter", "JS", { "Threshold" }), 0)
  store:index_of_name("Scene")
  expect_eq(world:count("TrackFX_GetParamName"), NUM, "names read after the instance moved")
end)

case("NameCache", "reads the names again for a new instance", function()
  local module, world, old = with_instance("VST3", { [5] = "Scene" })
  local store = assert(module.find())
  expect_eq(store:index_of_name("Scene"), 5, "Scene before")
  world:remove_monitoring(old)
  world:add_monitoring(knobcellar("VST3", { [9] = "Scene", [5] = "Mood" }))
  expect_eq(store:index_of_name("Scene"), 9, "Scene after")
  expect_eq(store:index_of_name("Mood"), 5, "Mood after")
  expect_eq(world:count("TrackFX_GetParamName"), 2 * NUM, "names read")
end)

-------------------------------------------------------------------------------
-- Errors and limits

case("Errors", "rejects parameter numbers outside 1 to 2048", function()
  local module = with_instance("VST3")
  local store = assert(module.find())
  for _, bad in ipairs { 0, -1, 2049, 1.5, "7", false, 0 / 0, math.huge } do
    for _, call in ipairs {
      function() return store:get(bad) end,
      function() return store:set(bad, 0.5) end,
      function() return store:name(bad) end,
      function() return store:index(bad) end,
    } do
      expect_error(call, "whole number from 1 to 2048", "number " .. tostring(bad))
    end
  end
  expect_eq(store:get(2048.0), 0.0, "a whole float")
end)

case("Errors", "clamps values and rejects what is not a number", function()
  local module, world, instance = with_instance("VST3")
  local store = assert(module.find())
  for _, c in ipairs { { 1.5, 1.0 }, { -0.2, 0.0 }, { 0.25, 0.25 }, { math.huge, 1.0 }, { 1, 1.0 } } do
    store:set(3, c[1])
    expect_eq(world:value(instance, "param2"), c[2], "value sent for " .. tostring(c[1]))
  end
  for _, bad in ipairs { "0.5", 0 / 0 } do
    expect_error(function() store:set(3, bad) end, "value must be a number", tostring(bad))
    expect_error(function() store:set_by_name("Parameter 3", bad) end, "value must be a number", tostring(bad))
  end
  expect_eq(world:value(instance, "param2"), 1.0, "value after the rejected calls")
end)

case("Errors", "names an unknown parameter name", function()
  local module = with_instance("AU")
  local store = assert(module.find())
  expect_error(function() store:get_by_name("Tempo") end, 'no parameter named "Tempo"', "get_by_name")
  expect_error(function() store:set_by_name("Tempo", 1) end, 'no parameter named "Tempo"', "set_by_name")
  expect_error(function() store:index_of_name(7) end, "must be a string", "index_of_name(7)")
end)

case("Errors", "says when the instance is gone", function()
  local module, world, instance = with_instance("AU")
  local store = assert(module.find())
  world:remove_monitoring(instance)
  world:add_monitoring(standin.plugin("JS: Limiter", "JS", { "Threshold" }))
  expect_error(function() store:get(1) end, "no longer in the monitoring FX chain", "get")
  expect_error(function() store:set(1, 0) end, "no longer in the monitoring FX chain", "set")
end)

case("Errors", "refuses builds it does not know and offline instances", function()
  local module, world = setup()
  world:add_monitoring({ name = "CLAP: Knobcellar (Knobcellar)", type = "CLAP", parameters = knobcellar("VST3").parameters })
  local store, message = module.find()
  expect_eq(store, nil, "handle for a CLAP build")
  expect(message:find('"CLAP"', 1, true), "message: " .. tostring(message))

  module, world = setup()
  world:add_monitoring({ name = "VST3: Knobcellar (Knobcellar)", type = "VST3", parameters = {} })
  store, message = module.find()
  expect_eq(store, nil, "handle for an offline instance")
  expect(message:find("shows 0 parameters", 1, true), "message: " .. tostring(message))

  expect_error(function() module.find(true) end, "table of options", "find(true)")
end)

-------------------------------------------------------------------------------
-- Running

local failures, ran = 0, 0
for _, group in ipairs(group_order) do
  if not only_group or only_group == group then
    for _, c in ipairs(groups[group]) do
      ran = ran + 1
      local ok, message = xpcall(c.fn, debug.traceback)
      if ok then
        print(("ok      %s: %s"):format(group, c.name))
      else
        failures = failures + 1
        print(("FAILED  %s: %s\n%s"):format(group, c.name, message))
      end
    end
  end
end

if ran == 0 then
  print("no test group named " .. tostring(only_group))
  os.exit(1)
end
print(("%d of %d passed"):format(ran - failures, ran))
os.exit(failures == 0)
