-- Tests of reaper/knobcellar.lua, and of the example script beside it,
-- against a stand-in of REAPER's API.
--
--   lua5.4 knobcellar_test.lua MODULE PARAMETER_ORDER_TABLE MODULE_PAGE [GROUP]
--
-- PARAMETER_ORDER_TABLE is what PrintParameterOrder writes from the plug-in's
-- own bank: the stand-in lays out its VST3 and Audio Unit banks from it, so
-- the module's own mapping is checked against the plug-in, not against itself.
-- STORED_VALUES_TABLE, what PrintStoredValues writes, is what the plug-in's
-- parameter holds for values a host sets: the stand-in's rounding is checked
-- against it (the Values group needs it).
-- MODULE_PAGE is the module's documentation page, whose examples must be the
-- example script and a deferred script that runs.

local module_path, table_path, page_path, only_group, values_path = ...
assert(module_path and table_path and page_path,
  "usage: knobcellar_test.lua MODULE PARAMETER_ORDER_TABLE MODULE_PAGE [GROUP [STORED_VALUES_TABLE]]")

local module_folder = module_path:match("^(.*[/\\])") or "./"
local example_path = module_folder .. "Knobcellar - Example.lua"
-- The name file the plug-in ships, beside reaper/ in the source tree.
local shipped_names_path = module_folder .. "../resources/KnobcellarConfig.csv"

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

-- What REAPER reports as the plug-in's identity. A VST3's "fx_ident": the
-- bundle's path, "<", REAPER's number for the plug-in, "{" and the class ID
-- (JUCE's component ID for manufacturer "Kncr" and plug-in "Kcpb"). An Audio
-- Unit's "au_ids": type "aufx", subtype "Kcpb", manufacturer "Kncr".
local VST3_IDENT = "/home/user/.vst3/Knobcellar.vst3<1933719658{ABCDEF019182FAEB4B6E63724B637062"
local AU_IDS = "1635083896 1264808034 1265525618"
-- An Audio Unit's "fx_ident": its component name, "Company: Name".
local AU_IDENT = "Knobcellar: Knobcellar"

-- What the plug-in's parameters hold for a value set: float32 on a grid of
-- 0.000001, as a JUCE NormalisableRange<float> (0, 1, 0.000001) snaps.
local stored = standin.stepped_float(0.000001)

-- A name as the plug-in makes it from its name file: cut to 31 characters
-- (code points, not bytes).
local function cut_name(name)
  local cut = utf8.offset(name, 32)
  return cut and name:sub(1, cut - 1) or name
end

-- Knobcellar as one build shows it to REAPER: its parameters at the places the
-- plug-in's table gives, with their IDs, named from names[number] (as the
-- plug-in cuts them) or by default; the VST3 wrapper adds its Bypass last.
-- Values are stored as the plug-in stores them; REAPER reads a VST3's back as
-- set (JUCE's VST3 edit controller keeps the host's value), an Audio Unit's
-- as stored. options.order_of(number) may put a parameter elsewhere (a build
-- that lists them otherwise).
local function knobcellar(format, names, options)
  options = options or {}
  local parameters = {}
  for number, row in ipairs(order) do
    local index = format == "AU" and row.au or row.vst3
    if options.order_of then index = options.order_of(number) end
    assert(parameters[index + 1] == nil, "two parameters at index " .. index)
    parameters[index + 1] = { ident = row.identifier, id = row.au_id,
                              name = names and names[number] and cut_name(names[number]) or ("Parameter " .. number) }
  end
  assert(#parameters == NUM, "the table's indexes leave gaps")
  if format == "VST3" then parameters[NUM + 1] = { ident = "bypass", name = "Bypass" } end
  return { name = options.name or (format .. ": Knobcellar (Knobcellar)"), type = format, parameters = parameters,
           stores = stored, reports_as_set = format == "VST3",
           ident = options.ident == nil and (format == "VST3" and VST3_IDENT or AU_IDENT) or options.ident or nil,
           au_ids = format == "AU" and (options.au_ids or AU_IDS) or nil }
end

local FORMATS = { "VST3", "AU" }

-- What REAPER counts for each build: the 2,048, the VST3 wrapper's Bypass,
-- and REAPER's own Bypass, Wet and Delta.
local REAPER_COUNT = { VST3 = NUM + 1 + 3, AU = NUM + 3 }

local function read_file(path)
  local file = assert(io.open(path, "rb"))
  local text = file:read("a")
  file:close()
  return text
end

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

-- Runs the example script the way REAPER runs an action, against the stand-in
-- that setup() made. Only the script's own package.path line may make the
-- module loadable.
local function run_example()
  local saved_path = package.path
  package.path = "/nonexistent/?.lua"
  package.loaded.knobcellar = nil
  local ok, message = pcall(dofile, example_path)
  package.path = saved_path
  package.loaded.knobcellar = nil
  if not ok then fail("the example script failed: " .. tostring(message)) end
end

local function a_limiter()
  return standin.plugin("JS: Limiter", "JS", { "Threshold" })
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
      expect_eq(world:stored(instance, row.identifier), stored(number / 4096), "value of " .. row.identifier)
      expect_eq(store:get(number), stored(number / 4096), "get(" .. number .. ")")
    end
    if format == "VST3" then
      expect_eq(world:value(instance, "bypass"), nil, "the wrapper's Bypass")
    end
    for _, ident in ipairs { "reaper.bypass", "reaper.wet", "reaper.delta" } do
      expect_eq(world:value(instance, ident), nil, "REAPER's " .. ident)
    end
  end)

  case("ParameterOrder", format .. ": REAPER's Bypass, Wet and Delta after the plug-in's are no parameter numbers", function()
    local module = with_instance(format, { [2048] = "Last" })
    expect_eq(reaper.TrackFX_GetNumParams(reaper.GetMasterTrack(0), MONITORING), REAPER_COUNT[format],
      "REAPER's count in the stand-in")
    local store = assert(module.find())
    for _, name in ipairs { "Bypass", "Wet", "Delta" } do
      expect_eq(store:index_of_name(name), nil, "number named " .. name)
    end
    expect_eq(store:name(2048), "Last", "name(2048)")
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
  world:add_container(world.monitoring)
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

-- A handle stays with its own instance: another Knobcellar put in its place
-- is another store, which only a new find reaches.
case("Find", "a replacing instance of the other build is not taken up: a new find takes it", function()
  local module, world, old = with_instance("VST3")
  local store = assert(module.find())
  world:remove_monitoring(old)
  local new = world:add_monitoring(world:install(knobcellar("AU")))
  expect_eq(select(2, store:set(11, 0.75)), "Knobcellar is no longer in the monitoring FX chain.", "the old handle's set")
  expect_eq(world:value(new, "param10"), nil, "the new instance, untouched by the old handle")
  local again = assert(module.find())
  again:set(11, 0.75)
  expect_eq(again.format, "AU", "format")
  expect_eq(world:value(new, "param10"), 0.75, "value on the new instance")
end)

-- Which instance find takes, and what it says of those it passes over. Each
-- case arranges the world and states the handle's slot and build (or nil),
-- the texts of find's second answer, and the add queries made.
local function limiter() return standin.plugin("JS: Limiter", "JS", { "Threshold" }) end
local function impostor(name, type) return { name = name, type = type, parameters = knobcellar("VST3").parameters,
  ident = type == "VST3" and "/home/user/.vst3/Knobcellar Lite.vst3<1001{0123456789ABCDEF0123456789ABCDEF" or nil } end

for _, c in ipairs {
  { what = "an impostor answers the prefixed query while the exact name finds Knobcellar", insert = true,
    arrange = function(world)
      world:install(impostor("VST3: Knobcellar Lite (Acme)", "VST3"))
      world:install(knobcellar("VST3"))
    end,
    slot = 1, format = "VST3", queries = "VST3: Knobcellar (Knobcellar)", chain = 1 },
  { what = "an offline Knobcellar before a working one",
    arrange = function(world)
      world:set_offline(world:add_monitoring(world:install(knobcellar("VST3"))))
      world:add_monitoring(limiter())
      world:add_monitoring(world:install(knobcellar("AU")))
    end,
    slot = 3, format = "AU", says = { "monitoring FX slot 1 is offline", "Using the Knobcellar in monitoring FX slot 3" } },
  { what = "a build the module cannot use before a working one",
    arrange = function(world)
      world:add_monitoring(impostor("CLAP: Knobcellar (Knobcellar)", "CLAP"))
      world:add_monitoring(world:install(knobcellar("VST3")))
    end,
    slot = 2, format = "VST3", says = { 'monitoring FX slot 1 is a "CLAP" plug-in' } },
  { what = "only an offline Knobcellar: none is added beside it", insert = true,
    arrange = function(world)
      world:set_offline(world:add_monitoring(world:install(knobcellar("VST3"))))
    end,
    says = { "No usable Knobcellar", "monitoring FX slot 1 is offline" }, queries = "", chain = 1 },
  { what = "renamed in the FX browser (VST3): found by its class ID",
    arrange = function(world) world:add_monitoring(world:install(knobcellar("VST3", nil, { name = "VST3: Scene store (Me)" }))) end,
    slot = 1, format = "VST3" },
  { what = "renamed in the FX browser (Audio Unit, REAPER 7.63): found by its codes", version = "7.63/macOS-arm64",
    arrange = function(world) world:add_monitoring(world:install(knobcellar("AU", nil, { name = "AU: Scene store (Me)" }))) end,
    slot = 1, format = "AU" },
  { what = "renamed in the FX browser (Audio Unit, REAPER 7.0): found by fx_ident", version = "7.0/macOS-arm64",
    arrange = function(world) world:add_monitoring(world:install(knobcellar("AU", nil, { name = "AU: Scene store (Me)" }))) end,
    slot = 1, format = "AU" },
  { what = "renamed in the FX browser (Audio Unit, REAPER 6.37): found by fx_ident", version = "6.37",
    arrange = function(world) world:add_monitoring(world:install(knobcellar("AU", nil, { name = "AUi: Scene store (Me)" }))) end,
    slot = 1, format = "AU" },
  { what = "renamed in the FX browser (Audio Unit without fx_ident or au_ids): not recognised", version = "7.0",
    arrange = function(world)
      world:add_monitoring(world:install(knobcellar("AU", nil, { name = "AU: Scene store (Me)", ident = false })))
    end,
    says = { "not in the monitoring FX chain" } },
  { what = "Knobcellar's browser name on another company's Audio Unit (fx_ident decides, REAPER 7.0)", version = "7.0",
    arrange = function(world) world:add_monitoring(world:install(knobcellar("AU", nil, { ident = "Acme: Knobcellar" }))) end,
    says = { "not in the monitoring FX chain" } },
  { what = "an Audio Unit fx_ident of another form tells nothing: the browser name decides", version = "7.0",
    arrange = function(world) world:add_monitoring(world:install(knobcellar("AU", nil, { ident = "aufx Kcpb Kncr" }))) end,
    slot = 1, format = "AU" },
  { what = "au_ids outweigh fx_ident (REAPER 7.63)", version = "7.63",
    arrange = function(world)
      world:add_monitoring(world:install(knobcellar("AU", nil, { ident = "Acme: Other", name = "AU: X (Y)" })))
    end,
    slot = 1, format = "AU" },
  { what = "Knobcellar's browser name on another VST3 class", insert = true,
    arrange = function(world)
      world:install(knobcellar("VST3", nil, { ident = "/x/Knobcellar.vst3<7{0123456789ABCDEF0123456789ABCDEF" }))
    end,
    says = { "Knobcellar is not installed", '"VST3: Knobcellar (Knobcellar)" for "VST3: Knobcellar (Knobcellar)"' },
    chain = 0 },
  { what = "Audio Unit codes in hexadecimal (REAPER 7.63)", version = "7.63",
    arrange = function(world)
      world:add_monitoring(world:install(knobcellar("AU", nil, { name = "AU: A (B)", au_ids = "0x61756678 0x4B637062 0x4B6E6372" })))
    end,
    slot = 1, format = "AU" },
  { what = "Audio Unit codes as characters (REAPER 7.63)", version = "7.63",
    arrange = function(world)
      world:add_monitoring(world:install(knobcellar("AU", nil, { name = "AU: C (D)", au_ids = "aufx Kcpb Kncr" })))
    end,
    slot = 1, format = "AU" },
  { what = "Knobcellar's browser name on other Audio Unit codes (REAPER 7.63)", version = "7.63",
    arrange = function(world) world:add_monitoring(world:install(knobcellar("AU", nil, { au_ids = "1635083896 1 2" }))) end,
    says = { "not in the monitoring FX chain" } },
  { what = "another company's Knobcellar, known by name only",
    arrange = function(world) world:add_monitoring(impostor("AU: Knobcellar (Acme)", "AU")) end,
    says = { "not in the monitoring FX chain" } },
  { what = "a VST3 identifier without a class ID: the bundle's file name decides",
    arrange = function(world)
      world:add_monitoring(world:install(knobcellar("VST3", nil,
        { name = "VST3: Renamed (Me)", ident = "C:\\Program Files\\Common Files\\VST3\\Knobcellar.vst3" })))
    end,
    slot = 1, format = "VST3" },
  { what = "a VST3 identifier without a class ID: a file inside the bundle",
    arrange = function(world)
      world:add_monitoring(world:install(knobcellar("VST3", nil,
        { ident = "/home/user/.vst3/Knobcellar.vst3/Contents/x86_64-linux/Knobcellar.so" })))
    end,
    slot = 1, format = "VST3" },
  { what = "a VST3 identifier without a class ID: another bundle",
    arrange = function(world)
      world:add_monitoring(world:install(knobcellar("VST3", nil, { ident = "/home/user/.vst3/Other.vst3" })))
    end,
    says = { "not in the monitoring FX chain" } },
  { what = "a class ID followed by a closing brace",
    arrange = function(world)
      world:add_monitoring(world:install(knobcellar("VST3", nil, { ident = VST3_IDENT .. "}" })))
    end,
    slot = 1, format = "VST3" },
  { what = "no identifier from REAPER: the browser name decides",
    arrange = function(world) world:add_monitoring(world:install(knobcellar("VST3", nil, { ident = false }))) end,
    slot = 1, format = "VST3" },
} do
  case("Find", c.what, function()
    local module, world = setup()
    if c.version then world.version = c.version end
    c.arrange(world)
    local store, said = module.find { monitoring = c.insert or nil, insert = c.insert }
    if c.slot then
      expect(store, "no handle: " .. tostring(said))
      expect_eq(select(2, store:address()), MONITORING + c.slot - 1, "FX index")
      expect_eq(store.format, c.format, "format")
      store:set(11, 0.5)
      expect_eq(world:value(world.monitoring[c.slot], "param10"), 0.5, "value on the instance")
    else
      expect_eq(store, nil, "handle")
    end
    for _, text in ipairs(c.says or {}) do
      expect(said and said:find(text, 1, true), ("message %q does not say %q"):format(tostring(said), text))
    end
    if not c.says and c.slot then expect_eq(said, nil, "message") end
    if c.queries then expect_eq(table.concat(world.add_queries, " | "), c.queries, "queries") end
    if c.chain then expect_eq(#world.monitoring, c.chain, "monitoring FX") end
  end)
end

-------------------------------------------------------------------------------
-- ParameterOrder, continued: the order checked against the identifiers
-- REAPER reports. Its documentation does not say what they hold; the forms
-- tried are the parameter's ID, its index and ID, and its index only.

local IDENT_FORMS = {
  { form = "index:ID", make = function(index, parameter) return ("%d:%s"):format(index, parameter.id or parameter.ident) end },
  { form = "ID", make = function(_, parameter) return tostring(parameter.id or parameter.ident) end },
}

for _, f in ipairs(IDENT_FORMS) do
  for _, format in ipairs(FORMATS) do
    case("ParameterOrder", format .. ", identifiers as " .. f.form .. ": a build in another order is refused", function()
      local module, world = setup()
      world.param_ident = f.make
      -- The parameters in number order: right for the VST3, wrong for the Audio Unit;
      -- the reverse of the Audio Unit's order for the VST3.
      local by_au = {}
      for number, row in ipairs(order) do by_au[row.au] = number end
      local order_of = format == "AU" and function(number) return number - 1 end
        or function(number) return NUM - 1 - order[number].au end
      world:add_monitoring(world:install(knobcellar(format, nil, { order_of = order_of })))
      local store, message = module.find()
      expect_eq(store, nil, "handle")
      expect(message:find("lists its parameters in another order than this module expects", 1, true),
        "message: " .. tostring(message))
      expect(message:find(("parameter number %d"):format(format == "AU" and 11 or 1), 1, true), "message: " .. message)
    end)

    case("ParameterOrder", format .. ", identifiers as " .. f.form .. ": the plug-in's own order passes", function()
      local module, world = setup()
      world.param_ident = f.make
      world:add_monitoring(world:install(knobcellar(format)))
      local store = assert(module.find())
      expect_eq(world:count("TrackFX_GetParamIdent"), 5, "identifiers read")
      store:set(2048, 0.5)
      expect_eq(store:get(2048), 0.5, "get(2048)")
    end)
  end
end

case("ParameterOrder", "identifiers that hold no parameter ID tell nothing: the build is used", function()
  local module, world = setup()
  world.param_ident = function(index) return tostring(index) end
  world:add_monitoring(world:install(knobcellar("AU", nil, { order_of = function(number) return number - 1 end })))
  expect(module.find(), "handle")
end)

-------------------------------------------------------------------------------
-- Insertion

case("Insertion", "adds the plug-in at the top of the monitoring chain", function()
  local module, world = setup()
  world:install(knobcellar("VST3"))
  local other = world:add_monitoring(standin.plugin("JS: Limiter", "JS", { "Threshold" }))
  local store = assert(module.find { monitoring = true, insert = true })
  expect_eq(#world.monitoring, 2, "monitoring FX")
  expect_eq(world.monitoring[2], other, "the FX already there")
  expect_eq(#world.master_fx, 0, "master track FX")
  expect_eq(select(2, store:address()), MONITORING, "FX index")
  store:set(2048, 1.0)
  expect_eq(world:value(world.monitoring[1], "param2047"), 1.0, "value")
end)

for _, c in ipairs {
  { installed = "VST3", queries = "VST3: Knobcellar (Knobcellar)" },
  { installed = "AU", queries = "VST3: Knobcellar (Knobcellar) AU: Knobcellar (Knobcellar)" },
} do
  case("Insertion", "asks for " .. c.queries .. " when the " .. c.installed .. " build is installed", function()
    local module, world = setup()
    world:install(knobcellar(c.installed))
    local other = world:add_monitoring(a_limiter())
    local store = assert(module.find { monitoring = true, insert = true })
    expect_eq(table.concat(world.add_queries, " "), c.queries, "queries") -- the exact browser names first
    expect_eq(store.format, c.installed, "format")
    expect_eq(#world.monitoring, 2, "monitoring FX")
    expect_eq(world.monitoring[2], other, "the FX already there")
    expect_eq(select(2, store:address()), MONITORING, "FX index")
  end)
end

case("Insertion", "repeated find{insert = true} adds one instance", function()
  local module, world = setup()
  world:install(knobcellar("VST3"))
  local first = assert(module.find { monitoring = true, insert = true })
  local second = assert(module.find { monitoring = true, insert = true })
  module = dofile(module_path) -- another script, with its own copy of the module
  local third = assert(module.find { monitoring = true, insert = true })
  expect_eq(#world.monitoring, 1, "monitoring FX")
  expect_eq(world:count("TrackFX_AddByName"), 1, "AddByName calls")
  expect_eq(second.guid, first.guid, "second handle's instance")
  expect_eq(third.guid, first.guid, "third handle's instance")
end)

-- Plug-ins whose names contain "Knobcellar" but that are not Knobcellar.
local function impostors(world)
  world:install(standin.plugin("VST3: Knobcellar Lite (Acme)", "VST3", { "Gain" }))
  world:install(standin.plugin("AU: Knobcellar Meter (Acme)", "AU", { "Level" }))
end

case("Insertion", "a wrong plug-in answering the add leaves the chain as it was", function()
  local module, world = setup()
  impostors(world)
  world.misreport_add = true -- the returned position points at the limiter
  local limiter = world:add_monitoring(a_limiter())
  limiter.values[0] = 0.75
  local chain = world:monitoring_guids()
  for attempt = 1, 3 do
    local store, message = module.find { monitoring = true, insert = true }
    expect_eq(store, nil, "handle, attempt " .. attempt)
    expect_eq(world:monitoring_guids(), chain, "monitoring chain after attempt " .. attempt)
    for _, text in ipairs { "Knobcellar is not installed", '"VST3: Knobcellar Lite (Acme)" for "VST3:Knobcellar"',
                            '"AU: Knobcellar Meter (Acme)" for "AU:Knobcellar"', "removed again" } do
      expect(message:find(text, 1, true), ("message %q does not say %q"):format(message, text))
    end
  end
  expect_eq(world.monitoring[1], limiter, "the limiter")
  expect_eq(limiter.values[0], 0.75, "the limiter's value")
  expect_eq(world:count("TrackFX_AddByName"), 12, "AddByName calls (two exact names, two prefixed, three times)")
end)

case("Insertion", "a wrong VST3 plug-in is removed and the Audio Unit build added", function()
  local module, world = setup()
  world:install(standin.plugin("VST3: Knobcellar Lite (Acme)", "VST3", { "Gain" }))
  world:install(knobcellar("AU"))
  world.misreport_add = true
  local limiter = world:add_monitoring(a_limiter())
  local store = assert(module.find { monitoring = true, insert = true })
  expect_eq(store.format, "AU", "format")
  expect_eq(#world.monitoring, 2, "monitoring FX")
  expect_eq(world.monitoring[1].plugin.name, "AU: Knobcellar (Knobcellar)", "first monitoring FX")
  expect_eq(world.monitoring[2], limiter, "the limiter")
  store:set(11, 0.5)
  expect_eq(world:value(world.monitoring[1], "param10"), 0.5, "value")
end)

case("Insertion", "says when a wrong plug-in cannot be removed, and adds nothing more", function()
  local module, world = setup()
  impostors(world)
  world.refuse_delete = true
  local store, message = module.find { monitoring = true, insert = true }
  expect_eq(store, nil, "handle")
  expect(message:find("could not be removed", 1, true), "message: " .. tostring(message))
  expect(message:find("Knobcellar Lite", 1, true), "message: " .. tostring(message))
  expect_eq(#world.monitoring, 1, "monitoring FX")
  expect_eq(world:count("TrackFX_AddByName"), 3, "AddByName calls (the exact names find nothing)")
end)

case("Insertion", "adds nothing when an instance is there", function()
  local module, world = with_instance("AU")
  assert(module.find { monitoring = true, insert = true })
  expect_eq(world:count("TrackFX_AddByName"), 0, "AddByName calls")
  expect_eq(#world.monitoring, 1, "monitoring FX")
end)

case("Insertion", "adds nothing unless asked", function()
  local module, world = setup()
  world:install(knobcellar("VST3"))
  local store, message = module.find { monitoring = true, insert = false }
  expect_eq(store, nil, "handle")
  expect(message:find("insert = true", 1, true), "message: " .. tostring(message))
  expect_eq(#world.monitoring, 0, "monitoring FX")
end)

case("Insertion", "says when the plug-in is not installed", function()
  local module, world = setup()
  world:install(standin.plugin("VST3: Other (Vendor)", "VST3", { "Gain" }))
  local store, message = module.find { monitoring = true, insert = true }
  expect_eq(store, nil, "handle")
  expect(message:find("Knobcellar is not installed", 1, true), "message: " .. tostring(message))
  expect_eq(#world.monitoring, 0, "monitoring FX")
end)

-------------------------------------------------------------------------------
-- Versions: REAPER before 6.37 lacks what the module needs

for _, c in ipairs {
  { version = "6.36/x64", shown = "6.36" },
  { version = "6.12c/OSX64", shown = "6.12c" },
  { version = "5.987", shown = "5.987" },
  { version = "6.37" },
  { version = "6.37/macOS-arm64" },
  { version = "7.0/linux-x86_64" },
  { version = "7.27+dev1216/win64" },
} do
  case("Versions", "REAPER " .. c.version, function()
    for _, format in ipairs(FORMATS) do
      local module, world = setup()
      world.version = c.version
      local plugin = world:install(knobcellar(format))
      local store, message = module.find { monitoring = true, insert = true }
      if c.shown then
        expect_eq(store, nil, format .. " handle")
        local wanted = ("needs REAPER 6.37 or later; this is REAPER %s."):format(c.shown)
        expect(message:find(wanted, 1, true), ("message %q does not say %q"):format(message, wanted))
        expect_eq(#world.monitoring, 0, "monitoring FX")
        expect_eq(world:count("TrackFX_AddByName"), 0, "AddByName calls")

        world:add_monitoring(plugin) -- one already there is refused too
        store, message = module.find()
        expect_eq(store, nil, format .. " handle for the instance there")
        expect(message:find(wanted, 1, true), ("message %q does not say %q"):format(message, wanted))
      else
        expect(store, format .. " handle: " .. tostring(message))
        expect_eq(store.format, format, "format")
      end
    end
  end)
end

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

-- Each name found is checked against REAPER's name for it: one call.
case("NameCache", "reads the names once per instance", function()
  local module, world = with_instance("AU", { [5] = "Scene" })
  local store = assert(module.find())
  store:index_of_name("Scene")
  expect_eq(world:count("TrackFX_GetParamName"), NUM + 1, "names read by the first lookup, and its check")
  store:index_of_name("Nothing")
  store:get_by_name("Scene")
  store:set_by_name("Parameter 9", 0.5)
  expect_eq(world:count("TrackFX_GetParamName"), NUM + 3, "names read after more lookups (two checked)")

  world:add_monitoring(standin.plugin("JS: Limiter", "JS", { "Threshold" }), 0)
  store:index_of_name("Scene")
  expect_eq(world:count("TrackFX_GetParamName"), NUM + 4, "names read after the instance moved")
end)

case("NameCache", "reads the names again for a new instance", function()
  local module, world, old = with_instance("VST3", { [5] = "Scene" })
  local store = assert(module.find())
  expect_eq(store:index_of_name("Scene"), 5, "Scene before")
  world:remove_monitoring(old)
  world:add_monitoring(knobcellar("VST3", { [9] = "Scene", [5] = "Mood" }))
  expect_eq(store:index_of_name("Scene"), nil, "Scene through the old handle")
  store = assert(module.find())
  expect_eq(store:index_of_name("Scene"), 9, "Scene after")
  expect_eq(store:index_of_name("Mood"), 5, "Mood after")
  expect_eq(world:count("TrackFX_GetParamName"), 2 * NUM + 3, "names read (twice), and three answers checked")
end)

-- The same GUID throughout: REAPER re-creates the plug-in when it comes back
-- online, and the new one has read the edited name file.
for _, c in ipairs {
  { what = "a call while it is offline", observed = true },
  { what = "no call while it is offline", observed = false },
} do
  for _, format in ipairs(FORMATS) do
    case("NameCache", format .. ": names read again after offline and online under one GUID, " .. c.what, function()
      local module, world, instance = with_instance(format, { [5] = "Scene" })
      local store = assert(module.find())
      local guid = instance.guid
      expect_eq(store:index_of_name("Scene"), 5, "Scene before")
      world:set_offline(instance)
      if c.observed then
        local value, message = store:get(1)
        expect_eq(value, nil, "get while offline")
        expect(message:find("monitoring FX slot 1 is offline", 1, true), "message: " .. tostring(message))
        value, message = store:index_of_name("Scene")
        expect_eq(value, nil, "index_of_name while offline")
        expect(message:find("is offline", 1, true), "message: " .. tostring(message))
      end
      world:set_online(instance, knobcellar(format, { [9] = "Scene", [5] = "Mood" }))
      expect_eq(instance.guid, guid, "GUID")
      expect_eq(store:index_of_name("Scene"), 9, "Scene after")
      expect_eq(store:index_of_name("Mood"), 5, "Mood after")
      expect_eq(store:get_by_name("Scene"), 0.0, "the new instance's value")
    end)
  end
end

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
  -- A name the name file may yet give is not a mistake in the call: nil and why.
  for what, call in pairs {
    get_by_name = function() return store:get_by_name("Tempo") end,
    set_by_name = function() return store:set_by_name("Tempo", 1) end,
    number_of = function() return store:number_of("Tempo") end,
  } do
    local answer, message = call()
    expect_eq(answer, nil, what)
    expect_eq(message, 'Knobcellar has no parameter named "Tempo".', what .. "'s message")
  end
  expect_error(function() store:index_of_name(7) end, "must be a string, got 7 (an integer)", "index_of_name(7)")
end)

case("Errors", "says when the instance is gone, without raising", function()
  local module, world, instance = with_instance("AU")
  local store = assert(module.find())
  world:remove_monitoring(instance)
  world:add_monitoring(standin.plugin("JS: Limiter", "JS", { "Threshold" }))
  for what, call in pairs {
    get = function() return store:get(1) end,
    set = function() return store:set(1, 0) end,
    name = function() return store:name(1) end,
  } do
    local ok, answer, message = pcall(call)
    expect(ok, what .. " raised: " .. tostring(answer))
    expect_eq(answer, nil, what)
    expect(tostring(message):find("no longer in the monitoring FX chain", 1, true), what .. ": " .. tostring(message))
  end
end)

-- Mistakes in the call raise, and say what was passed, type and all.
for _, c in ipairs {
  { call = function(store) return store:set(3, "0.5") end, says = 'got "0.5" (a string)' },
  { call = function(store) return store:set(3, 0 / 0) end, says = "got nan (not a number)" },
  { call = function(store) return store:set(3, true) end, says = "got true (a boolean)" },
  { call = function(store) return store:get("7") end, says = 'got "7" (a string)' },
  { call = function(store) return store:get(1.5) end, says = "got 1.5 (a float)" },
  { call = function(store) return store:get(2049) end, says = "got 2049 (an integer)" },
  { call = function(store) return store:set_by_name("Parameter 3", "1") end, says = 'got "1" (a string)' },
  { call = function(store) return store:set_many { [3] = "0.5" } end, says = 'got "0.5" (a string)' },
  { call = function(store) return store:get_many { 1, 0 } end, says = "got 0 (an integer)" },
} do
  case("Errors", "reports a wrong argument with its type: " .. c.says, function()
    local module = with_instance("VST3")
    local store = assert(module.find())
    expect_error(function() c.call(store) end, c.says, c.says)
  end)
end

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
  expect(message:find("shows 3 parameters, not 2048", 1, true), "message: " .. tostring(message))

  expect_error(function() module.find(true) end, "table of options", "find(true)")
end)

-------------------------------------------------------------------------------
-- Deferred: a script that calls the handle at every REAPER cycle while its
-- instance goes away. No call may raise; each answers nil (available():
-- false) and the message the documentation gives, and the handle works
-- again when an instance is back.

-- Every call a deferred script may make, with what it answers when the
-- instance is there.
local DEFERRED_CALLS = {
  { what = "available()", call = function(h) return h:available() end, ok = true, unavailable = false },
  { what = "get(7)", call = function(h) return h:get(7) end },
  { what = "set(7, 0.5)", call = function(h) return h:set(7, 0.5) end, ok = 0.5 },
  { what = "name(7)", call = function(h) return h:name(7) end, ok = "Parameter 7" },
  { what = "number_of", call = function(h) return h:number_of("Parameter 9") end, ok = 9 },
  { what = "index_of_name", call = function(h) return h:index_of_name("Parameter 9") end, ok = 9 },
  { what = "get_by_name", call = function(h) return h:get_by_name("Parameter 9") end },
  { what = "set_by_name", call = function(h) return h:set_by_name("Parameter 9", 0.25) end, ok = 0.25 },
  { what = "get_many", call = function(h) return h:get_many { 1, "Parameter 2" } end },
  { what = "set_many", call = function(h) return h:set_many { [1] = 0.5, ["Parameter 2"] = 0.75 } end, ok = true },
  { what = "names()", call = function(h) return h:names() end },
  { what = "changes()", call = function(h) return h:changes { 1, 2 } end },
  { what = "address()", call = function(h) return h:address() end },
  { what = "batch", call = function(h) return h:batch(function(b) return b:get(7) end) end },
}

-- A Knobcellar on a track, and the handle find gives for it.
-- TRACKS_BEFORE: how many tracks come before Knobcellar's (none by default).
local function on_track(format, names, tracks_before)
  local module, world = setup()
  for _ = 1, tracks_before or 0 do world:add_track() end
  local track = world:add_track()
  local instance = world:add_track_fx(track, world:install(knobcellar(format, names)))
  return module, world, instance, track
end

for _, c in ipairs {
  { what = "removed from the monitoring chain", says = "Knobcellar is no longer in the monitoring FX chain.",
    go = function(world, instance) world:remove_monitoring(instance) end,
    back = function(world) world:add_monitoring(world:install(knobcellar("AU"))) end, another = true },
  { what = "set offline", says = "Knobcellar in monitoring FX slot 1 is offline.",
    go = function(world, instance) world:set_offline(instance) end,
    back = function(world, instance) world:set_online(instance) end },
  { what = "replaced by an offline one", says = "Knobcellar is no longer in the monitoring FX chain.",
    go = function(world, instance)
      world:remove_monitoring(instance)
      world:set_offline(world:add_monitoring(world:install(knobcellar("VST3"))))
    end,
    back = function(world) world:set_online(world.monitoring[1]) end, another = true },
  { what = "on a track, removed from it", track = true, says = "Knobcellar is no longer in the track's FX chain.",
    go = function(_, instance, track) table.remove(track.fx, 1) ; assert(instance) end,
    back = function(world, _, track) world:add_track_fx(track, world:install(knobcellar("VST3"))) end, another = true },
  { what = "on a track, set offline", track = true, says = "Knobcellar in track FX slot 1 is offline.",
    go = function(world, instance) world:set_offline(instance) end,
    back = function(world, instance) world:set_online(instance) end },
  { what = "on a track that is deleted", track = true,
    says = "The track that Knobcellar was on is no longer in its project.",
    go = function(world, _, track) world:remove_track(track) end },
} do
  case("Deferred", c.what .. ": no call raises, each says why", function()
    local module, world, instance, track
    if c.track then
      module, world, instance, track = on_track("VST3")
    else
      module, world, instance = with_instance("VST3")
    end
    local store = assert(module.find { track = track })
    for _, call in ipairs(DEFERRED_CALLS) do
      local answer = call.call(store)
      expect(answer ~= nil and answer ~= false, call.what .. " before: " .. tostring(answer))
      if call.ok ~= nil then expect_eq(answer, call.ok, call.what .. " before") end
    end

    c.go(world, instance, track)
    for round = 1, 2 do -- a second cycle, after the handle saw it go
      for _, call in ipairs(DEFERRED_CALLS) do
        local ok, answer, message = pcall(call.call, store)
        expect(ok, ("%s raised: %s"):format(call.what, tostring(answer)))
        expect_eq(answer, call.unavailable == nil and nil or call.unavailable, call.what .. ", round " .. round)
        expect_eq(message, c.says, call.what .. "'s message, round " .. round)
      end
    end

    if c.back then
      c.back(world, instance, track)
      -- Another Knobcellar back in its place is another store: the handle
      -- still says its own is gone, and a new find reaches the new one.
      if c.another then
        for _, call in ipairs(DEFERRED_CALLS) do
          local answer, message = call.call(store)
          expect_eq(message, c.says, call.what .. "'s message with another Knobcellar there")
          expect(not answer, call.what .. " with another Knobcellar there: " .. tostring(answer))
        end
        store = assert(module.find { track = track })
      end
      for _, call in ipairs(DEFERRED_CALLS) do
        local answer, message = call.call(store)
        expect(answer ~= nil and answer ~= false, ("%s after: %s %s"):format(call.what, tostring(answer), tostring(message)))
      end
    end
  end)
end

-------------------------------------------------------------------------------
-- Bulk: many parameters per call, the instance found once. Each case gives
-- the API calls it may make in all (world:total_calls()), as the module's
-- documentation states them.

local function numbers_to(n)
  local list = {}
  for i = 1, n do list[i] = i end
  return list
end

-- row: the call as the module page's table of calls names it, page: the
-- cost that row states; the page test below holds the page to them.
local BULK_CASES = {
  { what = "available()", calls = 3, row = "`h:available()`", page = "3", run = function(h) assert(h:available()) end },
  { what = "get(n)", calls = 4, row = "`h:get(n)`", page = "4", run = function(h) assert(h:get(11)) end },
  { what = "set(n, value)", calls = 4, row = "`h:set(n, value, options)`", page = "4", run = function(h) assert(h:set(11, 0.5)) end },
  { what = "name(n)", calls = 4, row = "`h:name(n)`", page = "4", run = function(h) assert(h:name(11)) end },
  { what = "number_of(name), names known", calls = 4, names_known = true,
    row = "`h:number_of(name)`", page = "4; 2,052 the first time for an instance",
    run = function(h) assert(h:number_of("Parameter 11") == 11) end },
  { what = "number_of(name), the first time", calls = 3 + NUM + 1,
    row = "`h:number_of(name)`", page = "4; 2,052 the first time for an instance",
    run = function(h) assert(h:number_of("Parameter 11") == 11) end },
  { what = "get_by_name(name), names known", calls = 5, names_known = true,
    row = "`h:get_by_name(name)`, `h:set_by_name(name, value, options)`", page = "5; 2,053 the first time",
    run = function(h, _, instance)
      instance.values[h:index(101)] = 0.125
      assert(h:get_by_name("Parameter 101") == 0.125)
    end },
  { what = "set_by_name(name, value), the first time", calls = 3 + NUM + 1 + 1,
    row = "`h:get_by_name(name)`, `h:set_by_name(name, value, options)`", page = "5; 2,053 the first time",
    run = function(h, world, instance)
      assert(h:set_by_name("Parameter 101", 0.25))
      assert(world:value(instance, "param100") == 0.25)
    end },
  { what = "address()", calls = 3, row = "`h:address()`", page = "3", run = function(h) assert(h:address()) end },
  { what = "index(n)", calls = 0, row = "`h:index(n)`", page = "0", run = function(h) assert(h:index(2048) == 2047) end },
  { what = "where()", calls = 3, row = "`h:where()`", page = "3", run = function(h) assert(h:where()) end },
  { what = "stored_value(v)", calls = 0, row = "`knobcellar.stored_value(v)`", page = "0",
    run = function(_, _, _, module) assert(module.stored_value(7 / 2048) == 0.0034179999493062496) end },
  { what = "format and order_check", calls = 0, row = "`h.format`, `h.order_check`", page = "0",
    run = function(h) assert(h.format and h.order_check == "verified") end },
  { what = "get_many of 200 numbers", calls = 3 + 200, row = "`h:get_many(list)`", page = "3 + #list, + 1 per name",
    run = function(h, world, instance)
      for number = 1, 200 do instance.values[h:index(number)] = number / 1000 end
      local values = assert(h:get_many(numbers_to(200)))
      for number = 1, 200 do assert(values[number] == stored(number / 1000), "value of " .. number) end
      assert(#values == 200)
      assert(world)
    end },
  { what = "get_many of 2 names and a number, names known", calls = 3 + 2 + 2 + 1, names_known = true,
    row = "`h:get_many(list)`", page = "3 + #list, + 1 per name",
    run = function(h) assert(#h:get_many { "Parameter 3", "Parameter 4", 5 } == 3) end },
  { what = "set_many of 200 numbers", calls = 3 + 200,
    row = "`h:set_many(values, options)`", page = "3 + entries, + 1 per name",
    run = function(h, world, instance)
      local values = {}
      for number = 1, 200 do values[number] = number / 1000 end
      assert(h:set_many(values))
      for number = 1, 200 do
        assert(world:stored(instance, "param" .. (number - 1)) == stored(number / 1000), "value of " .. number)
      end
    end },
  { what = "set_many by name, names known", calls = 3 + 2 * 2, names_known = true,
    row = "`h:set_many(values, options)`", page = "3 + entries, + 1 per name",
    run = function(h, world, instance)
      assert(h:set_many { ["Parameter 11"] = 0.5, ["Parameter 101"] = 0.25 })
      assert(world:value(instance, "param10") == 0.5 and world:value(instance, "param100") == 0.25)
    end },
  { what = "names()", calls = 3 + NUM, row = "`h:names()`", page = "3 + 2,048",
    run = function(h)
      local names = assert(h:names())
      assert(#names == NUM and names[11] == "Parameter 11" and names[2048] == "Parameter 2048")
    end },
  { what = "get_all()", calls = 3 + NUM, row = "`h:get_all()`", page = "3 + 2,048",
    run = function(h, _, instance)
      instance.values[h:index(11)] = 0.5
      local values = assert(h:get_all())
      assert(#values == NUM and values[11] == 0.5 and values[12] == 0.0)
    end },
  { what = "reset_seen()", calls = 3, row = "`h:reset_seen()`", page = "3",
    run = function(h) assert(h:reset_seen() == false) end },
  { what = "changes(), the first time", calls = 3 + NUM,
    row = "`h:changes(list)`", page = "3 + 2,048, or 3 + #list",
    run = function(h)
      local changed = assert(h:changes())
      local count = 0
      for _ in pairs(changed) do count = count + 1 end
      assert(count == NUM, "the first call gives every parameter, not " .. count)
    end },
  { what = "changes() after one value moved", calls = 2 * (3 + NUM),
    row = "`h:changes(list)`", page = "3 + 2,048, or 3 + #list",
    run = function(h, world, instance)
      assert(h:changes())
      instance.values[h:index(11)] = 0.75
      local changed = assert(h:changes())
      assert(next(changed) == 11 and changed[11] == 0.75 and next(changed, 11) == nil, "only parameter 11 moved")
      assert(world)
    end },
  { what = "changes of a list of 3", calls = 2 * (3 + 3),
    row = "`h:changes(list)`", page = "3 + 2,048, or 3 + #list",
    run = function(h, _, instance)
      assert(h:changes { 1, 11, 2048 })
      instance.values[h:index(2048)] = 1.0
      instance.values[h:index(12)] = 1.0 -- not in the list
      local changed = assert(h:changes { 1, 11, 2048 })
      assert(changed[2048] == 1.0 and changed[12] == nil and changed[1] == nil)
    end },
  { what = "batch of 200 gets and 200 sets", calls = 3 + 200 + 2 * 200 + 1,
    row = "`h:batch(fn, options)`", page = "3 + 1, then 1 per `get` or `name` and 2 per `set` inside",
    run = function(h, world, instance)
      local ok, sum = assert(h:batch(function(b)
        local total = 0
        for number = 1, 200 do
          assert(b:set(number, 0.5))
          total = total + b:get(number)
        end
        return total
      end))
      assert(ok == true and sum == 100 and world:value(instance, "param199") == 0.5)
    end },
}

for _, c in ipairs(BULK_CASES) do
  for _, format in ipairs(FORMATS) do
    for _, where in ipairs { "monitoring", "track" } do
      case("Bulk", ("%s, %s on %s: %d API calls"):format(c.what, format, where, c.calls), function()
        local module, world, instance, track
        if where == "track" then
          module, world, instance, track = on_track(format)
        else
          module, world, instance = with_instance(format)
        end
        local store = assert(module.find { track = track })
        if c.names_known then assert(store:names()) end
        local before = world:total_calls()
        c.run(store, world, instance, module)
        expect_eq(world:total_calls() - before, c.calls, "API calls")
      end)
    end
  end
end

-- The rows of the table under the line `header` of the module page's
-- section "Calls and what they cost": first cell -> last cell.
local function page_cost_table(header)
  local page = read_file(page_path):gsub("\r\n", "\n")
  local section = (page .. "\n## "):match("\n## Calls and what they cost\n(.-)\n## ")
  expect(section, "the module page has no section \"Calls and what they cost\"")
  local rows, inside = {}, false
  for line in (section .. "\n"):gmatch("(.-)\n") do
    if line == header then
      inside = true
    elseif inside and line:match("^| ") then
      local first, last = line:match("^| (.-) | .* | (.-) |$")
      if not first then first, last = line:match("^| (.-) | (.-) |$") end
      expect(first, "unreadable row: " .. line)
      if not first:match("^%-%-%-") then -- the header's rule
        expect(rows[first] == nil, "a row twice: " .. first)
        rows[first] = last
      end
    elseif inside then
      break
    end
  end
  expect(next(rows), "no table under " .. header)
  return rows
end

-- Every row of the page's table of calls is a Bulk case above, with the cost
-- the case counts, and every such case is on the page.
case("Bulk", "the module page's table of calls states what the cases count", function()
  local rows = page_cost_table("| Call | Answers | API calls |")
  local claimed = {}
  for _, c in ipairs(BULK_CASES) do
    if c.row then
      expect(rows[c.row], ("the page has no row %s (case %s)"):format(c.row, c.what))
      expect_eq(rows[c.row], c.page, "the page's cost of " .. c.row)
      claimed[c.row] = true
    end
  end
  for row in pairs(rows) do expect(claimed[row], "no case counts the page's row " .. row) end
end)

local function calls_of(world, fn)
  local before = world:total_calls()
  fn()
  return world:total_calls() - before
end

-- The page's table of what changes the cost: each row's text, and what is
-- measured for it (against the steady state's 3, or the call without the option).
local COST_CHANGES = {
  { row = "The track's project is in a background tab",
    page = "2 per call (`ValidatePtr2` for the project, then for the track in it)",
    check = function()
      local module, world, _, track = on_track("VST3")
      local store = assert(module.find { track = track })
      world:switch_to(world:open_project("b.rpp"))
      expect_eq(calls_of(world, function() assert(store:available()) end), 3 + 2, "available() in a background tab")
      expect_eq(calls_of(world, function() assert(store:get(1)) end), 4 + 2, "get() in a background tab")
    end },
  { row = "The track was re-created (revert, reopen, undone deletion), once",
    page = "2 (`ValidatePtr2`), 1 per open project + 1 (`EnumProjects`), per project searched 3 + 2 per track up to "
      .. "the track found (`GetMasterTrack`, `CountTracks`, `GetTrack`, `GetTrackGUID`), and 1 (`EnumProjects(-1)`): "
      .. "16 for the fourth track of one project",
    check = function()
      local module, world, _, track = on_track("VST3", nil, 3)
      local store = assert(module.find { track = track })
      world:revert(world.active)
      expect_eq(calls_of(world, function() assert(store:available()) end), 3 + 2 + (1 + 1) + (3 + 2 * 4) + 1,
        "the first call")
      expect_eq(calls_of(world, function() assert(store:available()) end), 3, "the next call")
    end },
  { row = "The track deleted, or its project closed",
    page = "that search once, then 2 + 2 per open project at each call (`EnumProjects(-1)`, and `EnumProjects` and "
      .. "`GetProjectStateChangeCount` for each) until REAPER reports a change: 4 with one project",
    check = function()
      local module, world, _, track = on_track("VST3", nil, 3)
      local store = assert(module.find { track = track })
      world:remove_track(track)
      -- The first ValidatePtr2, the search through the three tracks left, and
      -- what REAPER says of the projects; then only that.
      local search = 1 + 2 + (1 + 1) + (3 + 2 * 3) + 1
      expect_eq(calls_of(world, function() assert(not store:available()) end), search + 4, "call 1")
      for call = 2, 3 do
        expect_eq(calls_of(world, function() assert(not store:available()) end), 4, "call " .. call)
      end
      world:add_track()
      expect_eq(calls_of(world, function() assert(not store:available()) end), 4 + search + 2 + 4,
        "the call after a change (a track more to search)")
    end },
  { row = "The instance moved in the chain, once",
    page = "2 (the chain's FX count, and `TrackFX_GetFXGUID` where it is now), and 2 per FX before it "
      .. "(`TrackFX_GetFXGUID`, and `container_count` to look inside containers; 1.1.0: 1), "
      .. "1 per container item (`container_item.X`); for a track, 1 more (`GetTrackGUID`: the pointer is still that track)",
    check = function()
      for _, on in ipairs { "monitoring", "track" } do
        local module, world, _, track
        if on == "track" then module, world, _, track = on_track("AU") else module, world = with_instance("AU") end
        local store = assert(module.find { track = track })
        local box = world:add_container(track and track.fx or world.monitoring, 0)
        world:add_to(box.items, a_limiter())
        world:add_to(box.items, a_limiter())
        -- 3 FX before it, 2 of them container items.
        expect_eq(calls_of(world, function() assert(store:available()) end), 3 + 2 + 2 * 3 + 2 + (track and 1 or 0), on)
      end
    end },
  { row = "`find`", page = "1 per FX it passes (`container_count`) and 1 per container item (`container_item.X`) more than 1.1.0",
    check = function()
      -- Each FX passed costs what 1.1.0 asked of it (fx_type and fx_name, for a
      -- JS plug-in or a container) and container_count; each container item
      -- container_item.X too.
      local function find_calls(arrange)
        local module, world = setup()
        arrange(world)
        world:add_monitoring(world:install(knobcellar("VST3")))
        return calls_of(world, function() assert(module.find()) end)
      end
      local none = find_calls(function() end)
      expect_eq(find_calls(function(world)
        world:add_monitoring(a_limiter())
        world:add_monitoring(a_limiter())
      end) - none, 2 * (2 + 1), "find past two FX")
      expect_eq(find_calls(function(world)
        local box = world:add_container(world.monitoring)
        world:add_to(box.items, a_limiter())
        world:add_to(box.items, a_limiter())
      end) - none, 3 * (2 + 1) + 2, "find past a container of two FX")
    end },
  { row = "`options.touch = true`", page = "1 per parameter written (`TrackFX_EndParamEdit`)",
    check = function()
      local module, world, _, track = on_track("VST3")
      local store = assert(module.find { track = track })
      local plain = calls_of(world, function() assert(store:set_many { 0.1, 0.2, 0.3 }) end)
      expect_eq(calls_of(world, function() assert(store:set_many({ 0.1, 0.2, 0.3 }, { touch = true })) end), plain + 3,
        "set_many of 3 with touch")
    end },
  { row = "`options.undo = \"description\"`", page = "2 per call (`Undo_BeginBlock2`, `Undo_EndBlock2`)",
    check = function()
      local module, world, _, track = on_track("VST3")
      local store = assert(module.find { track = track })
      local plain = calls_of(world, function() assert(store:set_many { 0.1, 0.2, 0.3 }) end)
      expect_eq(calls_of(world, function() assert(store:set_many({ 0.1, 0.2, 0.3 }, { undo = "Scene" })) end), plain + 2,
        "set_many of 3 with undo")
    end },
  { row = "`options.prevent_refresh = true`", page = "2 per call (`PreventUIRefresh(1)`, `PreventUIRefresh(-1)`)",
    check = function()
      local module, world = with_instance("VST3")
      local store = assert(module.find())
      local plain = calls_of(world, function() assert(store:set_many { 0.1, 0.2, 0.3 }) end)
      expect_eq(calls_of(world, function() assert(store:set_many({ 0.1, 0.2, 0.3 }, { prevent_refresh = true })) end),
        plain + 2, "set_many of 3 with prevent_refresh")
    end },
}

case("Bulk", "the module page's table of what changes the cost states what is measured", function()
  local rows = page_cost_table("| Situation or option | API calls more |")
  local claimed = {}
  for _, c in ipairs(COST_CHANGES) do
    expect(rows[c.row], "the page has no row " .. c.row)
    expect_eq(rows[c.row], c.page, "the page's row " .. c.row)
    c.check()
    claimed[c.row] = true
  end
  for row in pairs(rows) do expect(claimed[row], "nothing measures the page's row " .. row) end
end)

case("Bulk", "an unknown name writes nothing and reads nothing", function()
  local module, world, instance = with_instance("AU")
  local store = assert(module.find())
  local ok, message = store:set_many { [11] = 0.5, ["Nothing"] = 0.25 }
  expect_eq(ok, nil, "set_many")
  expect_eq(message, 'Knobcellar has no parameter named "Nothing".', "message")
  expect_eq(world:value(instance, "param10"), nil, "parameter 11")
  local values
  values, message = store:get_many { 11, "Nothing" }
  expect_eq(values, nil, "get_many")
  expect_eq(message, 'Knobcellar has no parameter named "Nothing".', "message")
end)

case("Bulk", "an error inside a batch ends it: later calls find the instance again", function()
  local module, world = with_instance("VST3")
  local store = assert(module.find())
  expect_error(function() store:batch(function(b) b:get(0) end) end, "whole number from 1 to 2048", "batch")
  world:add_monitoring(a_limiter(), 0) -- the instance moves to slot 2
  expect_eq(select(2, store:address()), MONITORING + 1, "FX index after the batch")
end)

-------------------------------------------------------------------------------
-- OrderCheck: find says what the order check established

for _, c in ipairs {
  { form = "index:ID", make = function(index, parameter) return ("%d:%s"):format(index, parameter.id or parameter.ident) end,
    check = "verified" },
  { form = "ID", make = function(_, parameter) return tostring(parameter.id or parameter.ident) end, check = "verified" },
  { form = "plain numbers (the index)", make = function(index) return tostring(index) end, check = "unverifiable",
    says = "named the expected parameter ID at 0 of 5 probed places" },
  { form = "empty", make = function() return "" end, check = "unverifiable" },
  { form = "the parameter's name", make = function(_, parameter) return parameter.name end, check = "unverifiable" },
  { form = "IDs at some places only",
    make = function(index, parameter) return index < 1000 and tostring(parameter.id) or tostring(index) end,
    check = "unverifiable", says = "at 3 of 5 probed places" },
} do
  for _, format in ipairs(FORMATS) do
    case("OrderCheck", ("%s, identifiers as %s: %s"):format(format, c.form, c.check), function()
      local module, world = setup()
      world.param_ident = c.make
      world:add_monitoring(world:install(knobcellar(format)))
      local store, note = module.find()
      expect(store, "handle: " .. tostring(note))
      expect_eq(store.order_check, c.check, "order_check")
      if c.check == "verified" then
        expect_eq(note, nil, "find's note")
      else
        expect(note and note:find("could not be verified on this REAPER", 1, true), "find's note: " .. tostring(note))
        expect(note:find(format == "AU" and "(Audio Unit)" or "(VST3)", 1, true), "find's note: " .. note)
        if c.says then expect(note:find(c.says, 1, true), "find's note: " .. note) end
        expect_eq(store.order_note, note, "order_note")
      end
      store:set(11, 0.5)
      expect_eq(world:value(world.monitoring[1], "param10"), 0.5, "parameter 11")
    end)
  end
end

-------------------------------------------------------------------------------
-- Track: a Knobcellar on a track, with the same identity and order checks

case("Track", "finds Knobcellar on a track behind other FX, not the monitoring one", function()
  local module, world = setup()
  local plugin = world:install(knobcellar("AU"))
  local in_monitoring = world:add_monitoring(plugin)
  local track = world:add_track()
  world:add_track_fx(track, a_limiter())
  local on = world:add_track_fx(track, plugin)
  local store = assert(module.find { track = track })
  local where, fx = store:address()
  expect_eq(where, track, "track")
  expect_eq(fx, 1, "FX index (no monitoring offset)")
  assert(store:set(11, 0.5))
  expect_eq(world:value(on, "param10"), 0.5, "on the track")
  expect_eq(world:value(in_monitoring, "param10"), nil, "in the monitoring chain")
  world:add_track_fx(track, a_limiter(), 0)
  expect_eq(store:get(11), 0.5, "after the chain changed before it")
end)

case("Track", "adds Knobcellar at the top of the track's chain", function()
  local module, world = setup()
  world:install(impostor("VST3: Knobcellar Lite (Acme)", "VST3"))
  world:install(knobcellar("VST3"))
  local track = world:add_track()
  local other = world:add_track_fx(track, a_limiter())
  local store = assert(module.find { track = track, insert = true })
  expect_eq(#track.fx, 2, "track FX")
  expect_eq(track.fx[2], other, "the FX already there")
  expect_eq(#world.monitoring, 0, "monitoring FX")
  expect_eq(select(2, store:address()), 0, "FX index")
  expect_eq(table.concat(world.add_queries, " | "), "VST3: Knobcellar (Knobcellar)", "queries")
end)

for _, c in ipairs {
  { what = "a look-alike VST3 class", says = "not in the track's FX chain",
    arrange = function(world, track) world:add_track_fx(track, impostor("VST3: Knobcellar (Knobcellar)", "VST3")) end },
  { what = "an Audio Unit of another company", says = "not in the track's FX chain",
    arrange = function(world, track)
      world:add_track_fx(track, world:install(knobcellar("AU", nil, { ident = "Acme: Knobcellar" })))
    end },
  { what = "a build in another order", says = "lists its parameters in another order",
    arrange = function(world, track)
      world:add_track_fx(track, world:install(knobcellar("AU", nil, { order_of = function(number) return number - 1 end })))
    end },
  { what = "an offline one", says = "track FX slot 1 is offline",
    arrange = function(world, track) world:set_offline(world:add_track_fx(track, world:install(knobcellar("VST3")))) end },
  { what = "a deleted track", says = "needs a track of an open project",
    arrange = function(world, track) world:remove_track(track) end },
} do
  case("Track", "refuses " .. c.what, function()
    local module, world = setup()
    local track = world:add_track()
    if c.arrange then c.arrange(world, track) end
    world:add_monitoring(world:install(knobcellar("VST3"))) -- a usable one elsewhere changes nothing
    local store, message = module.find { track = c.track or track }
    expect_eq(store, nil, "handle")
    expect(message and message:find(c.says, 1, true), ("message %q does not say %q"):format(tostring(message), c.says))
  end)
end

-------------------------------------------------------------------------------
-- REAPER's own parameters after the plug-in's: wet and bypass in 6.37, delta
-- later. The module counts on neither.

for _, c in ipairs { { version = "6.37", own = 2 }, { version = "6.46/x64", own = 2 }, { version = "7.0/x64", own = 3 } } do
  for _, format in ipairs(FORMATS) do
    case("ParameterOrder", ("%s on REAPER %s: %d of REAPER's own after the plug-in's"):format(format, c.version, c.own),
      function()
      local module, world = setup()
      world.version = c.version
      world:add_monitoring(world:install(knobcellar(format, { [2048] = "Last" })))
      local count = reaper.TrackFX_GetNumParams(reaper.GetMasterTrack(0), MONITORING)
      expect_eq(count, NUM + (format == "VST3" and 1 or 0) + c.own, "REAPER's count in the stand-in")
      local store = assert(module.find())
      expect_eq(store:name(2048), "Last", "name(2048)")
      for _, name in ipairs { "Bypass", "Wet", "Delta" } do
        expect_eq(store:number_of(name), nil, "number named " .. name)
      end
    end)
  end
end

-------------------------------------------------------------------------------
-- Projects: a track handle follows its track by GUID when REAPER re-creates
-- the track, and works in a background project tab

-- A Knobcellar on a track of the active project, the handle to it, and what
-- each case does to the project; then the handle must still write to it (to
-- the instance REAPER made again, when it re-created the track), and the
-- first call after a re-creation says so.
for _, c in ipairs {
  { what = "the project reverted", event = function(world) world:revert(world.active) end, recreated = true },
  { what = "the project closed and opened again", event = function(world) world:reopen(world.active) end,
    recreated = true },
  { what = "another project tab made active", event = function(world) world:switch_to(world:open_project("b.rpp")) end,
    background = true },
  { what = "another tab active, then this project reverted", background = true,
    event = function(world)
      local first = world.active
      world:switch_to(world:open_project("b.rpp"))
      world:revert(first)
    end, recreated = true },
  { what = "the track deleted, then the deletion undone", recreated = true,
    event = function(world, track)
      world:remove_track(track)
      world:undo_removal(track)
    end },
  -- The same file in a tab before this one holds the same track and FX
  -- GUIDs: the handle's own project must win over tab order.
  { what = "this project reverted while the same file is open in a tab before it", background = true,
    event = function(world)
      local first = world.active
      local twin = world:open_project(first.file)
      table.insert(world.projects, 1, table.remove(world.projects))
      for _, track in ipairs(first.tracks) do
        local copy = world:add_track(twin)
        copy.guid = track.guid
        for _, fx in ipairs(track.fx) do world:add_track_fx(copy, fx.plugin).guid = fx.guid end
      end
      world:switch_to(twin)
      world:revert(first)
    end, recreated = true },
} do
  case("Projects", "a track handle keeps working: " .. c.what, function()
    local module, world = setup()
    world:add_track() -- another track first, so the GUID search has something to pass
    local track = world:add_track()
    local instance = world:add_track_fx(track, world:install(knobcellar("AU")))
    local store = assert(module.find { track = track })
    c.event(world, track)
    local value, note = store:set(11, 0.5)
    expect_eq(value, 0.5, "set after the event")
    expect_eq(note ~= nil and note:find("re-created", 1, true) ~= nil, c.recreated == true, "set's note: " .. tostring(note))
    expect_eq(world:stored(world:recreated(instance), "param10"), 0.5, "the instance's value")
    local now, fx, in_project = store:address()
    expect(now ~= track or c.background, "the handle should address the re-created track")
    expect_eq(now.guid, track.guid, "the track's GUID")
    expect_eq(fx, 0, "FX index")
    expect_eq(in_project, now.project, "the project address() gives")
    expect_eq(in_project ~= world.active, c.background == true, "a background tab")
    expect(store:available(), "available()")
  end)
end

-- What the handle says when its track or project is gone.
for _, c in ipairs {
  { what = "the track deleted", says = "The track that Knobcellar was on is no longer in its project.",
    event = function(world, track) world:remove_track(track) end },
  { what = "the track deleted in a background tab",
    says = "The track that Knobcellar was on is no longer in its project. (The project is in a background tab.)",
    event = function(world, track)
      world:switch_to(world:open_project("b.rpp"))
      world:remove_track(track)
    end },
  { what = "its project closed", says = "The project of the track that Knobcellar was on is no longer open.",
    event = function(world)
      world:open_project("b.rpp")
      world:close(world.projects[1])
    end },
  { what = "Knobcellar removed from a track in a background tab",
    says = "Knobcellar is no longer in the track's FX chain. (The track's project is in a background tab.)",
    event = function(world, track)
      world:switch_to(world:open_project("b.rpp"))
      table.remove(track.fx, 1)
    end },
} do
  case("Projects", "says so, without raising: " .. c.what, function()
    local module, world = setup()
    local track = world:add_track()
    world:add_track_fx(track, world:install(knobcellar("VST3")))
    local store = assert(module.find { track = track })
    c.event(world, track)
    for _, call in ipairs { function() return store:get(1) end, function() return store:set(1, 0.5) end,
                            function() return store:available() end } do
      local ok, answer, message = pcall(call)
      expect(ok, "raised: " .. tostring(answer))
      expect(not answer, "answer: " .. tostring(answer))
      expect_eq(message, c.says, "message")
    end
  end)
end

case("Projects", "find takes a track of a background tab, and a handle's calls cost 5 there", function()
  local module, world = setup()
  local track = world:add_track()
  local instance = world:add_track_fx(track, world:install(knobcellar("VST3")))
  world:switch_to(world:open_project("b.rpp"))
  local store = assert(module.find { track = track })
  local before = world:total_calls()
  assert(store:available())
  expect_eq(world:total_calls() - before, 5, "API calls of available() in a background tab")
  before = world:total_calls()
  expect_eq(store:get(1), 0.0, "get")
  expect_eq(world:total_calls() - before, 6, "API calls of get() in a background tab")
  store:set(2, 0.25)
  expect_eq(world:stored(instance, "param1"), 0.25, "value")
end)

case("Projects", "finding a re-created track costs a search once, then 3 calls again", function()
  local module, world, _, track = on_track("VST3", nil, 3)
  local store = assert(module.find { track = track })
  world:revert(world.active)
  local before = world:total_calls()
  assert(store:available())
  -- ValidatePtr2 three times (the track in the active project, the project
  -- open, the track in it), EnumProjects for the one open project and past
  -- it, GetMasterTrack + GetTrackGUID + CountTracks, GetTrack + GetTrackGUID
  -- for the 4 tracks, EnumProjects(-1), then TrackFX_GetFXGUID and
  -- TrackFX_GetOffline.
  expect_eq(world:total_calls() - before, 3 + 2 + 3 + 2 * 4 + 1 + 2, "API calls of the search")
  before = world:total_calls()
  assert(store:available())
  expect_eq(world:total_calls() - before, 3, "API calls after it")
end)

-------------------------------------------------------------------------------
-- Containers: a Knobcellar inside FX containers (REAPER 7), nested too

-- Each case builds a chain (monitoring or a track's) and states where the
-- Knobcellar is as find and h:where() say it.
for _, c in ipairs {
  { what = "in a container in the monitoring chain", where = "monitoring FX slot 2, container item 1",
    arrange = function(world, chain)
      world:add_to(chain, a_limiter())
      local box = world:add_container(chain)
      return world:add_to(box.items, world:install(knobcellar("AU")))
    end },
  { what = "nested, on a track", track = true, where = "track FX slot 1, container item 2, container item 1",
    arrange = function(world, chain)
      local outer = world:add_container(chain)
      world:add_to(outer.items, a_limiter())
      local inner = world:add_container(outer.items)
      world:add_to(chain, a_limiter())
      return world:add_to(inner.items, world:install(knobcellar("VST3")))
    end },
  { what = "nested in the monitoring chain", where = "monitoring FX slot 1, container item 1, container item 3",
    arrange = function(world, chain)
      local outer = world:add_container(chain)
      local inner = world:add_container(outer.items)
      world:add_to(inner.items, a_limiter())
      world:add_to(inner.items, a_limiter())
      return world:add_to(inner.items, world:install(knobcellar("AU")))
    end },
} do
  for _, insert in ipairs { false, true } do
    case("Containers", ("found %s%s"):format(c.what, insert and ", and none added beside it" or ""), function()
      local module, world = setup()
      local track = c.track and world:add_track() or nil
      local instance = c.arrange(world, track and track.fx or world.monitoring)
      local top = #(track and track.fx or world.monitoring)
      local store, note = module.find { track = track, monitoring = not track or nil, insert = insert }
      expect(store, "no handle: " .. tostring(note))
      expect_eq(note, "Knobcellar is inside an FX container: " .. c.where .. ".", "find's note")
      expect_eq(store:where(), c.where, "where()")
      expect_eq(store:set(11, 0.5), 0.5, "set")
      expect_eq(world:stored(instance, "param10"), 0.5, "the value on the instance")
      expect_eq(world:count("TrackFX_AddByName"), 0, "AddByName calls")
      expect_eq(#(track and track.fx or world.monitoring), top, "FX at the top of the chain")
    end)
  end
end

case("Containers", "the handle follows its instance into a container and out, and says where it is offline", function()
  local module, world = setup()
  local track = world:add_track()
  local instance = world:add_track_fx(track, world:install(knobcellar("VST3")))
  local box = world:add_container(track.fx)
  local store = assert(module.find { track = track })
  expect_eq(store:where(), "track FX slot 1", "where() at first")
  world:remove_from(track.fx, instance)
  table.insert(box.items, instance)
  expect_eq(store:set(3, 0.25), 0.25, "set inside the container")
  expect_eq(world:stored(instance, "param2"), 0.25, "value")
  expect_eq(store:where(), "track FX slot 1, container item 1", "where() inside")
  world:set_offline(instance)
  expect_eq(select(2, store:get(3)), "Knobcellar in track FX slot 1, container item 1 is offline.", "offline message")
  world:set_online(instance)
  world:remove_from(box.items, instance)
  table.insert(track.fx, 1, instance)
  expect_eq(store:where(), "track FX slot 1", "where() out again")
end)

-- What goes before the instance (at slot 0 of its chain), how many FX that is
-- counting a container's items, how many items, and where the instance is then.
for _, c in ipairs {
  { what = "two FX", fx = 2, items = 0, slot = 3,
    arrange = function(world, chain)
      world:add_to(chain, a_limiter(), 0)
      world:add_to(chain, a_limiter(), 0)
    end },
  { what = "a container of two FX", fx = 3, items = 2, slot = 2,
    arrange = function(world, chain)
      local box = world:add_container(chain, 0)
      world:add_to(box.items, a_limiter())
      world:add_to(box.items, a_limiter())
    end },
} do
  case("Containers", ("following an instance moved behind %s costs 2 calls per FX before it, 1 per container item, "
    .. "and one more for a track"):format(c.what), function()
    for _, on in ipairs { "monitoring", "track" } do
      local module, world, _, track
      if on == "track" then
        module, world, _, track = on_track("VST3")
      else
        module, world = with_instance("VST3")
      end
      local store = assert(module.find { track = track })
      c.arrange(world, track and track.fx or world.monitoring)
      local before = world:total_calls()
      assert(store:available())
      -- The track, the GUID at the old index, (the track's GUID,) the count,
      -- GUID and container_count for each FX before it, container_item.X for
      -- each item, the GUID that matches, and TrackFX_GetOffline.
      expect_eq(world:total_calls() - before, 1 + 1 + (track and 1 or 0) + 1 + 2 * c.fx + c.items + 1 + 1,
        on .. ": API calls")
      expect_eq(store:where(), (track and "track" or "monitoring") .. " FX slot " .. c.slot, on .. ": where()")
    end
  end)
end

for _, c in ipairs {
  { version = "7.05", insert = true, says = "Knobcellar was not added: the monitoring FX chain holds an FX container" },
  { version = "7.05", says = "An FX container there could not be searched: that needs REAPER 7.06 or later." },
} do
  case("Containers", ("REAPER %s, a container in the chain%s: %s"):format(c.version, c.insert and ", insert" or "",
    c.says), function()
    local module, world = setup()
    world.version = c.version
    world:install(knobcellar("VST3"))
    local box = world:add_container(world.monitoring)
    world:add_to(box.items, world:install(knobcellar("VST3")))
    local store, message = module.find { monitoring = c.insert or nil, insert = c.insert }
    expect_eq(store, nil, "handle")
    expect(message and message:find(c.says, 1, true), ("message %q does not say %q"):format(tostring(message), c.says))
    expect_eq(#world.monitoring, 1, "monitoring FX")
    expect_eq(world:count("TrackFX_AddByName"), 0, "AddByName calls")
  end)
end

-------------------------------------------------------------------------------
-- Values: as the plug-in stores them, 32-bit floats on a grid of 0.000001

local function stored_values_table()
  expect(values_path, "the Values group needs the table that PrintStoredValues writes (5th argument)")
  local rows = {}
  for line in read_file(values_path):gmatch("[^\n]+") do
    local set, held = line:match("^(%S+)\t(%S+)$")
    expect(set, "unreadable line: " .. line)
    rows[#rows + 1] = { tonumber(set), tonumber(held) }
  end
  expect(#rows > 3000, "the table holds " .. #rows .. " values")
  return rows
end

case("Values", "the stand-in and knobcellar.stored_value hold what the plug-in's own parameter holds", function()
  local module = setup()
  for _, row in ipairs(stored_values_table()) do
    expect_eq(stored(row[1]), row[2], ("the stand-in's value for %.17g"):format(row[1]))
    expect_eq(module.stored_value(row[1]), row[2], ("stored_value(%.17g)"):format(row[1]))
  end
end)

case("Values", "the precision the module page states", function()
  local module = setup()
  -- Whole numbers 0 to 1,000,000 as n / 1000000.
  for n = 0, 1000000 do
    if math.floor(module.stored_value(n / 1000000) * 1000000 + 0.5) ~= n then fail(n .. " / 1000000 is not held") end
  end
  -- n / 2^19 for every n; 2^20 has more numbers than the grid has values.
  for n = 0, 524288 do
    if math.floor(module.stored_value(n / 524288) * 524288 + 0.5) ~= n then fail(n .. " / 524288 is not held") end
  end
  for n = 0, 2048 do
    expect_eq(math.floor(module.stored_value(n / 2048) * 2048 + 0.5), n, n .. " / 2048")
  end
  expect_eq(module.stored_value(7 / 2048), 0.0034179999493062496, "7 / 2048")
  expect_eq(module.stored_value(0.1234567), 0.12345699965953827, "0.1234567")
  local page = read_file(page_path)
  for _, text in ipairs { "0.000001", "1,000,000", "524,288", "0.0034179999493062496" } do
    expect(page:find(text, 1, true), "the module page does not say " .. text)
  end
end)

for _, format in ipairs(FORMATS) do
  case("Values", format .. ": set answers, and every read gives, the value as stored", function()
    local module, world, instance = with_instance(format)
    local store = assert(module.find())
    local held = 0.0034179999493062496
    expect_eq(store:set(7, 7 / 2048), held, "set(7, 7/2048)")
    expect_eq(world:stored(instance, "param6"), held, "what the plug-in holds")
    expect_eq(world:value(instance, "param6"), format == "VST3" and 7 / 2048 or held, "what REAPER reads back")
    expect_eq(store:get(7), held, "get")
    expect_eq(store:get_by_name("Parameter 7"), held, "get_by_name")
    expect_eq(store:get_many { 7 }[1], held, "get_many")
    expect_eq(store:changes { 7 }[7], held, "changes")
    expect_eq(store:set_by_name("Parameter 7", 1.5), 1.0, "set_by_name, clamped")
    expect_eq(store:set(7, 0.1234567), 0.12345699965953827, "set(7, 0.1234567)")
  end)
end

-------------------------------------------------------------------------------
-- Names: as the plug-in shows them, cut to 31 characters

local LONG = "Filter cutoff of the second oscillator" -- 38 characters
local WIDE = ("é"):rep(40)                              -- 40 characters, 80 bytes

for _, c in ipairs {
  { name = LONG, shown = LONG:sub(1, 31) },
  { name = WIDE, shown = ("é"):rep(31) },
  { name = ("x"):rep(31), shown = ("x"):rep(31) },
} do
  case("Names", ("a name of %d characters is matched by its first 31: %s"):format(utf8.len(c.name), c.shown), function()
    local module, world, instance = with_instance("AU", { [5] = c.name, [6] = c.name .. " (copy)" })
    local store = assert(module.find())
    expect_eq(store:name(5), c.shown, "the name the plug-in shows")
    expect_eq(store:number_of(c.name), 5, "number_of(the full name)")
    expect_eq(store:number_of(c.shown), 5, "number_of(the name shown)")
    expect_eq(store:set_by_name(c.name, 0.5), 0.5, "set_by_name")
    expect_eq(world:stored(instance, "param4"), 0.5, "value")
    expect_eq(store:get_many { c.name }[1], 0.5, "get_many")
  end)
end

-------------------------------------------------------------------------------
-- Writes: what set_many, get_many and batch refuse, and the write options

for _, c in ipairs {
  { what = "by number and by name", name = "Dup", values = { [5] = 0.1, Dup = 0.9 },
    says = 'Parameter number 5 is given twice: as "Dup" and as 5. Nothing was written.' },
  { what = "by two names the plug-in cuts alike", name = LONG, values = { [LONG] = 0.1, [LONG:sub(1, 31)] = 0.9 },
    says = "Parameter number 5 is given twice" },
} do
  case("Writes", "set_many refuses a parameter given twice, " .. c.what, function()
    local module, world, instance = with_instance("VST3", { [5] = c.name })
    local store = assert(module.find())
    local ok, message = store:set_many(c.values)
    expect_eq(ok, nil, "set_many")
    expect(message and message:find(c.says, 1, true), ("message %q does not say %q"):format(tostring(message), c.says))
    expect_eq(world:value(instance, "param4"), nil, "parameter 5")
  end)
end

for _, c in ipairs {
  { call = function(h) return h:get_many { 1, nil, 3 } end, says = "get_many takes a list without holes: entry 2 of 3 is nil" },
  { call = function(h) return h:get_many { [2] = 2 } end, says = "entry 1 of 2 is nil" },
  { call = function(h) return h:get_many { 1, x = 2 } end, says = 'it has the key "x" (a string)' },
  { call = function(h) return h:changes { 1, nil, 3 } end, says = "changes takes a list without holes" },
  { call = function(h) return h:set(1, 0.5, { touhc = true }) end, says = 'unknown write option "touhc"' },
  { call = function(h) return h:set_many({ 0.5 }, { touch = "yes" }) end, says = "write option touch must be a boolean" },
} do
  case("Writes", "raises: " .. c.says, function()
    local module = with_instance("VST3")
    local store = assert(module.find())
    expect_error(function() c.call(store) end, c.says, c.says)
  end)
end

case("Writes", "batch: fn's own nil is told from the batch's failure", function()
  local module, world, instance = with_instance("AU")
  local store = assert(module.find())
  local answers = table.pack(store:batch(function() return nil, "fn's reason" end))
  expect_eq(answers.n, 3, "answers")
  expect_eq(answers[1], true, "the batch ran")
  expect_eq(answers[3], "fn's reason", "fn's answer")
  world:remove_monitoring(instance)
  local ran = false
  answers = table.pack(store:batch(function() ran = true end))
  expect_eq(answers[1], nil, "the batch failed")
  expect_eq(answers[2], "Knobcellar is no longer in the monitoring FX chain.", "why")
  expect(not ran, "fn ran")
end)

case("Writes", "batch: an error inside keeps fn's traceback, and ends the undo point and refresh block", function()
  local module, world = on_track("VST3")
  local track = world.active.tracks[1]
  local store = assert(module.find { track = track })
  local function inner_helper_that_fails() error("scene data is broken") end
  local ok, message = pcall(store.batch, store, function(b)
    b:set(1, 0.5)
    inner_helper_that_fails()
  end, { undo = "Scene", prevent_refresh = true })
  expect(not ok, "the error was not raised")
  expect(tostring(message):find("scene data is broken", 1, true), "message: " .. tostring(message))
  expect(tostring(message):find("inner_helper_that_fails", 1, true), "no traceback of fn in: " .. tostring(message))
  expect_eq(world.refresh_prevented, 0, "PreventUIRefresh count")
  expect_eq(world.undo_open[world.active] or 0, 0, "open undo blocks")
  expect_eq(#world.undo_points, 1, "undo points")
  expect_eq(select(2, store:address()), 0, "the handle works after it")
end)

for _, c in ipairs {
  { what = "a write after the move", writes_after = true },
  { what = "only reads after the move", writes_after = false },
} do
  case("Writes", "batch reports that fn moved the instance, and writes no more: " .. c.what, function()
    local module, world, instance = with_instance("VST3")
    local store = assert(module.find())
    local limiter
    local ok, why = store:batch(function(b)
      assert(b:set(1, 0.5))
      limiter = world:add_monitoring(a_limiter(), 0) -- Knobcellar moves to slot 2
      b:get(2)
      if c.writes_after then
        local set, said = b:set(1, 0.75)
        expect_eq(set, nil, "set after the move")
        expect(said:find("moved it", 1, true), "set's message: " .. tostring(said))
        expect_eq(b:set(2, 0.75), nil, "a later set")
      end
      return "fn's answer"
    end)
    expect_eq(ok, nil, "batch")
    expect(why and why:find("Knobcellar is no longer at monitoring FX slot 1: the function given to h:batch moved it",
      1, true), "why: " .. tostring(why))
    expect_eq(world:stored(instance, "param0"), 0.5, "the write before the move")
    expect_eq(next(limiter.values), nil, "values written to the limiter")
    expect_eq(store:set(1, 0.25), 0.25, "the handle finds it again after the batch")
  end)
end

-- The track's project in the active tab (3 calls to find the instance) and
-- in a background one (5): the undo point goes to the track's own project.
for _, tab in ipairs { { what = "in the active tab", find = 3 }, { what = "in a background tab", find = 5, background = true } } do
  case("Writes", "undo points, refresh and touch, " .. tab.what .. ": what REAPER is asked, and what it costs", function()
    local module, world = on_track("AU")
    local track = world.active.tracks[1]
    local instance = track.fx[1]
    local store = assert(module.find { track = track })
    local project = world.active
    if tab.background then world:switch_to(world:open_project("b.rpp")) end
    local find = tab.find

    for _, c in ipairs {
      { what = "set with touch", calls = find + 1 + 1, run = function(h) return h:set(7, 0.5, { touch = true }) end,
        touched = 1 },
      { what = "set with undo", calls = find + 1 + 2, run = function(h) return h:set(7, 0.5, { undo = "Set 7" }) end,
        undo = "Set 7" },
      { what = "set with prevent_refresh", calls = find + 1 + 2, refresh = true,
        run = function(h) return h:set(7, 0.5, { prevent_refresh = true }) end },
      { what = "set_many of 3 with all three", calls = find + 3 + 3 + 2 + 2, touched = 3, undo = "Scene", refresh = true,
        run = function(h) return h:set_many({ 0.1, 0.2, 0.3 }, { touch = true, undo = "Scene", prevent_refresh = true }) end },
      { what = "batch with undo and touch, 2 sets", calls = find + 2 * 2 + 2 + 1 + 2, touched = 2, undo = "Batch",
        run = function(h)
          return h:batch(function(b)
            expect_eq(world.refresh_prevented, 0, "refresh prevented without asking")
            expect_eq(world.undo_open[project], 1, "the undo block is open in the track's project")
            b:set(1, 0.5)
            b:set(2, 0.5)
            return true
          end, { undo = "Batch", touch = true })
        end },
    } do
      local before, touched, points, writes = world:total_calls(), #world.touched, #world.undo_points, #world.writes
      assert(c.run(store))
      expect_eq(world:total_calls() - before, c.calls, ("%s: API calls (%d to find the instance)"):format(c.what, find))
      expect_eq(#world.touched - touched, c.touched or 0, c.what .. ": edits ended")
      for i = touched + 1, #world.touched do
        expect_eq(world.touched[i].instance, instance, c.what .. ": touched FX")
        expect_eq(world.touched[i].param, world.writes[writes + i - touched].param, c.what .. ": the edit ended is the write")
      end
      expect(#world.writes > writes, c.what .. ": nothing written")
      for i = writes + 1, #world.writes do
        expect_eq(world.writes[i].undo_open > 0, c.undo ~= nil, c.what .. ": the write inside an undo block")
        expect_eq(world.writes[i].refresh_prevented > 0, c.refresh == true, c.what .. ": the write with refresh prevented")
      end
      expect_eq(#world.undo_points - points, c.undo and 1 or 0, c.what .. ": undo points")
      if c.undo then
        local point = world.undo_points[#world.undo_points]
        expect_eq(point.project, project, c.what .. ": the undo point's project")
        expect_eq(point.description, c.undo, c.what .. ": its description")
        expect_eq(point.flags, 2, c.what .. ": its flags (UNDO_STATE_FX)")
      end
      expect_eq(world.refresh_prevented, 0, c.what .. ": PreventUIRefresh count after")
    end
  end)
end

-------------------------------------------------------------------------------
-- Example: the script beside the module, which REAPER users start from the
-- Actions list

-- The names of the name file the plug-in ships: number -> name.
local function shipped_names()
  local names = {}
  for line in read_file(shipped_names_path):gsub("\r\n", "\n"):gmatch("[^\n]+") do
    local number, name = line:match("^(%d+),(.*)$")
    if number then names[math.tointeger(tonumber(number))] = name end
  end
  expect_eq(#names, NUM, "names in " .. shipped_names_path)
  return names
end

for _, format in ipairs(FORMATS) do
  case("Example", format .. ": with the shipped name file, adds Knobcellar and sets and shows parameters 7 and 2",
    function()
    local _, world = setup()
    world:install(knobcellar(format, shipped_names()))
    run_example()
    expect_eq(#world.monitoring, 1, "monitoring FX")
    local instance = world.monitoring[1]
    expect_eq(world:value(instance, "param6"), 0.25, "parameter 7")
    expect_eq(world:value(instance, "param1"), 0.5, "parameter 2, by its name")
    expect_eq(#world.message_boxes, 0, "message boxes")
    expect_eq(world.console, "Parameter 7 = 0.250000\nParameter 2 is parameter 2: 0.500000\n"
      .. "2, 7, 2048: 0.50 0.25 0.00\nParameter 7 shows 0.250000\n", "console")
  end)
end

case("Example", "says so when the name file has no such name", function()
  local _, world = setup()
  world:install(knobcellar("AU", { [2] = "Scene" }))
  run_example()
  expect_eq(world:value(world.monitoring[1], "param1"), nil, "parameter 2")
  expect(world.console:find("Parameter 2 is not in this name file.\n", 1, true), "console: " .. world.console)
end)

case("Example", "shows why not in a message box", function()
  local _, world = setup()
  run_example()
  expect_eq(#world.message_boxes, 1, "message boxes without the plug-in")
  expect(world.message_boxes[1]:find("Knobcellar is not installed", 1, true), "message: " .. world.message_boxes[1])

  _, world = setup()
  world.version = "6.36/x64"
  world:install(knobcellar("VST3"))
  run_example()
  expect_eq(#world.message_boxes, 1, "message boxes on REAPER 6.36")
  expect(world.message_boxes[1]:find("6.37", 1, true), "message: " .. world.message_boxes[1])
  expect_eq(world.console, "", "console")
  expect_eq(#world.monitoring, 0, "monitoring FX")
end)

-- The first Lua block of a section ("## Title") of the module's page.
local function page_example(title)
  local page = read_file(page_path):gsub("\r\n", "\n")
  local section = (page .. "\n## "):match("\n## " .. title:gsub("%p", "%%%0") .. "\n(.-)\n## ")
  expect(section, ("%s has no section %q"):format(page_path, title))
  local shown = section:match("```lua\n(.-)```")
  expect(shown, ("the section %q of %s shows no Lua example"):format(title, page_path))
  return shown
end

case("Example", "the module page's example is the example script", function()
  local shown = page_example("The example script")
  -- The script less its header: the lines up to the first blank one.
  local body = read_file(example_path):gsub("\r\n", "\n"):match("^.-\n\n(.*)$")
  expect_eq(shown, body, "the page's example")
end)

-- The page's deferred script, run for some cycles while its Knobcellar goes
-- offline, comes back, and is removed: it must keep running and say so.
case("Example", "the module page's deferred script survives its instance going away", function()
  local code = page_example("In a deferred script")
  local module, world, instance = with_instance("VST3")
  package.loaded.knobcellar = module
  local script = assert(load(code, "=deferred script", "t", _ENV))
  local ok, message = pcall(script)
  package.loaded.knobcellar = nil
  expect(ok, "the script's first run raised: " .. tostring(message))
  local events = {
    [3] = function() instance.values[6] = 0.5 end,           -- parameter 7 moves
    [5] = function() world:set_offline(instance) end,
    [8] = function() world:set_online(instance) end,
    [10] = function() world:remove_monitoring(instance) end,
  }
  for cycle = 1, 12 do
    if events[cycle] then events[cycle]() end
    ok, message = pcall(world.tick, world)
    expect(ok, ("cycle %d raised: %s"):format(cycle, tostring(message)))
    expect_eq(#world.deferred, 1, "deferred again after cycle " .. cycle)
  end
  for _, text in ipairs { "Parameter 7 is now 0.500000", "monitoring FX slot 1 is offline",
                          "no longer in the monitoring FX chain" } do
    expect(world.console:find(text, 1, true), ("console %q does not say %q"):format(world.console, text))
  end
end)

-- The page's way of keeping values: saved with the project, set again after
-- a revert re-created the instance at 0.0.
case("Example", "the module page's script that keeps its values in the project puts them back after a revert", function()
  local code = page_example("What is kept, and what is not")
  local module, world, instance, track = on_track("VST3")
  assert(track == reaper.GetTrack(0, 0))
  package.loaded.knobcellar = module
  local script = assert(load(code, "=keeping script", "t", _ENV))
  local ok, message = pcall(script)
  package.loaded.knobcellar = nil
  expect(ok, "the script raised: " .. tostring(message))
  expect_eq(world:stored(instance, "param6"), 0.25, "parameter 7")
  world:save(world.active)
  world:revert(world.active)
  expect_eq(world:stored(world:recreated(instance), "param6"), nil, "parameter 7 after the revert, before a cycle")
  world:tick()
  expect_eq(world:stored(world:recreated(instance), "param6"), 0.25, "parameter 7 after a cycle")
end)

-------------------------------------------------------------------------------
-- Packaging: the headers that ReaPack's indexer (reapack-index) reads. Its
-- header ends at the first blank line; "@tag value" starts a tag, and lines
-- indented further under the same comment prefix continue its value.

local function reapack_header(path)
  local tags, last = {}, nil
  for line in (read_file(path):gsub("\r\n", "\n") .. "\n"):gmatch("(.-)\n") do
    if line:match("^%s*$") then break end
    local key, value = line:match("^%-%-%s*@(%w+)%s*(.-)%s*$")
    if key then
      last = key:lower()
      tags[last] = { value }
    elseif last and line:match("^%-%-%s%s+%S") then
      table.insert(tags[last], line:match("^%-%-%s+(.-)%s*$"))
    elseif last and line:match("^%-%-%s*$") then
      table.insert(tags[last], "")
    else
      last = nil
    end
  end
  return tags
end

case("Packaging", "the module is a ReaPack library package that provides the example and the self-test as actions", function()
  local module = setup()
  local tags = reapack_header(module_path)
  expect(tags.version, "no @version")
  expect_eq(#tags.version, 1, "@version lines")
  expect_eq(tags.version[1], module.VERSION, "@version")
  for _, tag in ipairs { "description", "author", "about", "changelog" } do
    expect(tags[tag] and table.concat(tags[tag]):match("%S"), "no @" .. tag)
  end
  expect(table.concat(tags.about, "\n"):find("6.37", 1, true), "@about does not name the minimum REAPER")

  expect(tags.provides, "no @provides")
  local provided = {}
  for _, line in ipairs(tags.provides) do
    if line ~= "" then
      local options, file = line:match("^%[(.-)%]%s*(.+)$")
      expect(options, "@provides line without options: " .. line)
      provided[file] = options
    end
  end
  expect_eq(provided["."], "nomain", "the module itself (a library, not an action)")
  expect_eq(provided["Knobcellar - Example.lua"], "main", "the example (an action)")
  expect_eq(provided["Knobcellar - Self test.lua"], "main", "the self-test (an action)")
  for file in pairs(provided) do
    if file ~= "." then
      local found = io.open(module_folder .. file)
      expect(found, "provided file missing: " .. file)
      found:close()
    end
  end

  local example = reapack_header(example_path)
  expect(example.noindex, "the example, provided by the module's package, must not be a package of its own (@noindex)")
  expect(reapack_header(module_folder .. "Knobcellar - Self test.lua").noindex,
    "the self-test, provided by the module's package, must not be a package of its own (@noindex)")
end)

-------------------------------------------------------------------------------
-- Bindings: a handle stays with one instance and says when REAPER re-created
-- it; find picks one of several and takes only the options it knows

-- What REAPER does that re-creates a track's Knobcellar: the plug-in keeps no
-- state, so the new instance starts at 0.0 under the same FX GUID.
for _, c in ipairs {
  { what = "a revert", event = function(world) world:revert(world.active) end },
  { what = "a reopened project", event = function(world) world:reopen(world.active) end },
  { what = "an undone track deletion", event = function(world, track)
      world:remove_track(track)
      world:undo_removal(track)
    end },
} do
  case("Bindings", "after " .. c.what .. " the values are 0.0 and the first call says so; reset_seen tells", function()
    local module, world, instance, track = on_track("VST3")
    local store = assert(module.find { track = track })
    expect_eq(store:set(1, 0.25), 0.25, "set before")
    expect_eq(store:reset_seen(), false, "reset_seen before")
    c.event(world, track)
    local again = world:recreated(instance)
    expect(again ~= instance and again.guid == instance.guid, "the stand-in made a new instance under the same GUID")
    local value, note = store:get(1)
    expect_eq(value, 0.0, "get after")
    expect(note and note:find("re-created by REAPER", 1, true) and note:find("back at 0.0", 1, true),
      "get's note: " .. tostring(note))
    expect_eq(select(2, store:get(1)), nil, "the note is given once")
    local seen, why = store:reset_seen()
    expect_eq(seen, true, "reset_seen after")
    expect_eq(why, note, "reset_seen's message")
    expect_eq(store:reset_seen(), false, "reset_seen asked again")
  end)
end

case("Bindings", "set offline and online again: the re-created monitoring instance is noted", function()
  local module, world, instance = with_instance("AU")
  local store = assert(module.find())
  store:set(3, 0.5)
  world:set_offline(instance)
  expect_eq(store:get(3), nil, "get while offline") -- what a deferred script's next cycle sees
  world:set_online(instance)
  local value, note = store:get(3)
  expect_eq(value, 0.0, "get after")
  expect(note and note:find("set offline and online again", 1, true), "get's note: " .. tostring(note))
end)

case("Bindings", "moving in the chain or a tab switch is no re-creation", function()
  local module, world, instance, track = on_track("VST3")
  local store = assert(module.find { track = track })
  store:set(1, 0.25)
  world:add_track_fx(track, a_limiter(), 0)
  world:switch_to(world:open_project("b.rpp"))
  local value, note = store:get(1)
  expect_eq(value, 0.25, "get")
  expect_eq(note, nil, "get's note")
  expect_eq(store:reset_seen(), false, "reset_seen")
  expect_eq(world:stored(instance, "param0"), 0.25, "the value on the instance")
end)

case("Bindings", "the first instance deleted: a write never lands on the second", function()
  local module, world, first = with_instance("VST3")
  local second = world:add_monitoring(first.plugin)
  local store, note = module.find()
  expect(note and note:find("2 Knobcellars in the monitoring FX chain", 1, true), "find's note: " .. tostring(note))
  expect_eq(#store.candidates, 2, "candidates")
  local other = assert(module.find { index = 2 })
  expect_eq(other:set(1, 0.9), stored(0.9), "the second instance's parameter 1")
  world:remove_monitoring(first)
  local answer, message = store:set(1, 0.1)
  expect_eq(answer, nil, "set after the first was deleted")
  expect_eq(message, "Knobcellar is no longer in the monitoring FX chain.", "its message")
  expect_eq(world:stored(second, "param0"), stored(0.9), "the second instance's value")
end)

case("Bindings", "removed and added again at the same place: the handle says its instance is gone", function()
  local module, world, instance = with_instance("VST3")
  local store = assert(module.find())
  store:set(5, 0.3)
  world:remove_monitoring(instance)
  world:add_monitoring(instance.plugin, 0)
  local value, message = store:get(5)
  expect_eq(value, nil, "get")
  expect_eq(message, "Knobcellar is no longer in the monitoring FX chain.", "get's message")
end)

case("Bindings", "find picks one by FX GUID, by the user's rename, or by its place among them", function()
  local module, world = setup()
  local plugin = world:install(knobcellar("VST3"))
  world:add_monitoring(a_limiter())
  local first = world:add_monitoring(plugin)
  local box = world:add_container(world.monitoring)
  local second = world:add_to(box.items, plugin)
  local master = reaper.GetMasterTrack(0)
  local _, second_fx = assert(module.find { index = 2 }):address()
  expect(reaper.TrackFX_SetNamedConfigParm(master, second_fx, "renamed_name", "Scenes"), "rename")
  for _, c in ipairs {
    { options = { guid = second.guid }, instance = second },
    { options = { guid = second.guid:lower() }, instance = second },
    { options = { name = "Scenes" }, instance = second },
    { options = { index = 1 }, instance = first },
    { options = { index = 2, name = "Scenes" }, instance = second },
  } do
    local store = assert(module.find(c.options))
    store:set(7, 0.5)
    expect_eq(world:stored(c.instance, "param6"), 0.5, "the instance picked")
    c.instance.stored[6], c.instance.values[6] = nil, nil
  end
  for _, c in ipairs {
    { options = { index = 3 }, says = 'No Knobcellar in the monitoring FX chain has place 3 among them. The Knobcellars '
      .. 'there: 1: monitoring FX slot 2, ' .. first.guid .. '; 2: monitoring FX slot 3, container item 1, '
      .. second.guid .. ', named "Scenes".' },
    { options = { name = "Nothing" }, says = 'No Knobcellar in the monitoring FX chain has the name "Nothing".' },
    { options = { guid = "{nothing}" }, says = "has FX GUID {nothing}." },
  } do
    local store, message = module.find(c.options)
    expect_eq(store, nil, "handle")
    expect(message and message:find(c.says, 1, true), ("message %q does not say %q"):format(tostring(message), c.says))
  end
  reaper.TrackFX_SetNamedConfigParm(master, MONITORING + 1, "renamed_name", "Scenes")
  local store, message = module.find { name = "Scenes" }
  expect_eq(store, nil, "two named alike")
  expect(message:find('2 Knobcellars in the monitoring FX chain have the name "Scenes"; pick one with guid or index.',
    1, true), "message: " .. message)
end)

-- Options find does not know, and places that are not one, raise: Lua
-- cannot tell {track = nil, insert = true} from {insert = true}.
for _, c in ipairs {
  { what = "a misspelt option", options = function(t) return { trak = t } end, says = 'unknown find option "trak" (a string)' },
  { what = "insert without a place", options = function() return { insert = true } end,
    says = "find{insert = true} needs a place: track = a track, or monitoring = true" },
  { what = "insert on a track that is nil (no track selected)",
    options = function() return { track = reaper.GetSelectedTrack and reaper.GetSelectedTrack(0, 0), insert = true } end,
    says = "find{insert = true} needs a place" },
  { what = "a track that is not a track", options = function() return { track = "not a track" } end,
    says = 'find option track must be a track (a MediaTrack from reaper.GetTrack, GetSelectedTrack and the like), '
      .. 'got "not a track" (a string)' },
  { what = "a track number", options = function() return { track = 1 } end, says = "got 1 (an integer)" },
  { what = "a track and the monitoring chain", options = function(t) return { track = t, monitoring = true } end,
    says = "not both" },
  { what = "insert with a pick", options = function() return { monitoring = true, insert = true, index = 2 } end,
    says = "takes no guid, name or index" },
  { what = "an index that is no place", options = function() return { index = 0 } end, says = "a whole number from 1" },
} do
  case("Bindings", "find raises for " .. c.what, function()
    local module, world = setup()
    world:install(knobcellar("VST3"))
    local track = world:add_track()
    expect_error(function() module.find(c.options(track)) end, c.says, c.what)
    expect_eq(#world.monitoring + #track.fx, 0, "FX added")
  end)
end

-- A handle to a deleted track asks REAPER whether any project changed, not
-- the whole search again: 500 tracks of 50 FX, 64 reads per defer cycle.
case("Bindings", "a handle to a deleted track costs 4 API calls a call, not a search of every track", function()
  local module, world = setup()
  local limiter = a_limiter()
  local target
  for index = 1, 500 do
    local track = world:add_track()
    for _ = 1, index == 250 and 49 or 50 do world:add_track_fx(track, limiter) end
    if index == 250 then
      world:add_track_fx(track, world:install(knobcellar("VST3")))
      target = track
    end
  end
  local store = assert(module.find { track = target })
  world:remove_track(target)
  assert(not store:get(1))
  local cycle = calls_of(world, function()
    for _ = 1, 64 do assert(not store:get(1)) end
  end)
  expect_eq(cycle, 64 * 4, "API calls of 64 reads")
  world:undo_removal(target)
  expect_eq(store:get(1), 0.0, "the track back")
end)

case("Bindings", "a bypassed Knobcellar still reads and writes", function()
  local module, world, instance, track = on_track("AU")
  local store = assert(module.find { track = track })
  reaper.TrackFX_SetEnabled(track, 0, false)
  expect_eq(store:set(2, 0.5), 0.5, "set while bypassed")
  expect_eq(world:stored(instance, "param1"), 0.5, "the value")
  expect_eq(store:get(2), 0.5, "get while bypassed")
end)

-------------------------------------------------------------------------------
-- Polling: every value in one call, rounded as the plug-in rounds

case("Polling", "get_all answers all 2,048 values as stored, for 3 + 2,048 API calls", function()
  for _, format in ipairs(FORMATS) do
    local module, world, instance = with_instance(format)
    local store = assert(module.find())
    for number = 1, NUM, 7 do instance.values[store:index(number)] = number / 4096 end
    local values
    expect_eq(calls_of(world, function() values = assert(store:get_all()) end), 3 + NUM, format .. ": API calls")
    expect_eq(#values, NUM, format .. ": values")
    for number = 1, NUM do
      expect_eq(values[number], (number - 1) % 7 == 0 and stored(number / 4096) or 0.0, format .. ": value " .. number)
    end
  end
end)

-- The rounding the reads do through their table of values met, cold and warm,
-- against what the plug-in's own parameter holds.
case("Polling", "reads round as the plug-in's parameter does, the first time and again", function()
  local rows = stored_values_table()
  local module, _, instance = with_instance("VST3")
  local store = assert(module.find())
  for first = 1, #rows, NUM do
    for pass = 1, 2 do
      for i = first, math.min(first + NUM - 1, #rows) do instance.values[store:index(i - first + 1)] = rows[i][1] end
      local values = assert(store:get_all())
      for i = first, math.min(first + NUM - 1, #rows) do
        expect_eq(values[i - first + 1], rows[i][2], ("pass %d, the value for %.17g"):format(pass, rows[i][1]))
      end
    end
  end
end)

-------------------------------------------------------------------------------
-- Smaller: own writes, duplicate names, undo on the monitoring chain, an
-- Audio Unit known by its bundle

case("Smaller", "changes() does not report the handle's own writes, and reports another's", function()
  local module = with_instance("VST3")
  local store = assert(module.find())
  local other = assert(module.find())
  assert(store:changes())
  store:set(3, 0.5)
  store:set_many { [4] = 0.25 }
  expect_eq(next(assert(store:changes())), nil, "changes after the handle's own writes")
  other:set(5, 0.75)
  local changed = assert(store:changes())
  expect_eq(changed[5], 0.75, "another handle's write")
  expect_eq(changed[3], nil, "the own write")
end)

case("Smaller", "a name that several parameters have is reported", function()
  local module = with_instance("AU", { [5] = "Gain", [9] = "Gain" })
  local store = assert(module.find())
  local number, note = store:number_of("Gain")
  expect_eq(number, 5, "number_of")
  expect_eq(note, '2 parameters are named "Gain" (numbers 5, 9); the by-name calls use 5.', "number_of's note")
  local names, said = store:names()
  expect_eq(names[9], "Gain", "names")
  expect_eq(said, 'Names that more than one parameter has: "Gain" (5, 9). The by-name calls use the lowest number.',
    "names' note")
  expect_eq(select(2, store:number_of("Parameter 7")), nil, "a name of one parameter")
end)

case("Smaller", "undo on the monitoring chain writes and makes no undo point", function()
  local module, world, instance = with_instance("VST3")
  local store = assert(module.find())
  expect_eq(store:set(1, 0.5, { undo = "Scene" }), 0.5, "set with undo")
  expect_eq(world:stored(instance, "param0"), 0.5, "the value")
  expect_eq(#world.undo_points, 0, "undo points")
  expect_eq(world:count("Undo_BeginBlock2"), 0, "Undo_BeginBlock2 calls")
end)

case("Smaller", "an Audio Unit whose fx_ident is a path to Knobcellar.component is Knobcellar", function()
  local module, world = setup()
  world.version = "7.27" -- before au_ids (7.63), the bundle's path decides
  world:add_monitoring(world:install(knobcellar("AU", nil,
    { ident = "/Library/Audio/Plug-Ins/Components/Knobcellar.component" })))
  local store, message = module.find()
  expect(store, "no handle: " .. tostring(message))
  module, world = setup()
  world.version = "7.27"
  world:add_monitoring(world:install(knobcellar("AU", nil,
    { ident = "/Library/Audio/Plug-Ins/Components/Other.component" })))
  expect_eq(module.find(), nil, "another bundle")
end)

-------------------------------------------------------------------------------
-- SelfTest: the action "Knobcellar - Self test.lua", run against the stand-in
-- with a bundle on disk holding the shipped name file, passes; it fails on
-- planted faults: names that are not the file's, a module that inserts a
-- second Knobcellar, a module whose writes land on another instance.

local self_test_path = module_folder .. "Knobcellar - Self test.lua"

-- A scratch bundle folder with KnobcellarConfig.csv in Contents/Resources,
-- and the identifier REAPER would report for it.
local function bundle_with_names(format)
  local folder = os.tmpname()
  os.remove(folder)
  local bundle = folder .. (format == "VST3" and "/Knobcellar.vst3" or "/Knobcellar.component")
  assert(os.execute(("mkdir -p '%s/Contents/Resources'"):format(bundle)))
  local file = assert(io.open(bundle .. "/Contents/Resources/KnobcellarConfig.csv", "wb"))
  file:write(read_file(shipped_names_path))
  file:close()
  local ident = format == "VST3" and (bundle .. "<1933719658{ABCDEF019182FAEB4B6E63724B637062") or bundle
  return ident, function() os.execute(("rm -rf '%s'"):format(folder)) end
end

-- Runs the self-test with module (the module's table, or nil: the module
-- itself, as the action loads it), and answers the report's lines.
local function run_self_test(module)
  local saved_path = package.path
  package.path = module and "/nonexistent/?.lua" or (module_folder .. "?.lua;" .. package.path)
  package.loaded.knobcellar = module
  local ok, message = pcall(dofile, self_test_path)
  package.path = saved_path
  package.loaded.knobcellar = nil
  if not ok then fail("the self-test raised: " .. tostring(message)) end
end

-- The module's source with one planted fault: what replace puts in place of find.
local function planted(find, replace)
  local source = read_file(module_path)
  local start, stop = source:find(find, 1, true)
  assert(start, "the planted fault's place is not in the module: " .. find)
  return assert(load(source:sub(1, start - 1) .. replace .. source:sub(stop + 1), "=planted module"))()
end

local function report_lines(world)
  local lines = {}
  for line in world.console:gmatch("[^\n]+") do lines[#lines + 1] = line end
  return lines
end

local function failed(world)
  local names = {}
  for _, line in ipairs(report_lines(world)) do
    local what = line:match("^FAIL  ([^:]+)")
    if what then names[#names + 1] = what end
  end
  return names
end

for _, format in ipairs(FORMATS) do
  case("SelfTest", format .. ": passes on the stand-in, and leaves the user's project and monitoring FX as they were",
    function()
    local _, world = setup()
    world.os = format == "AU" and "macOS-arm64" or "Win64"
    local ident, remove = bundle_with_names(format)
    world:install(knobcellar(format, shipped_names(), { ident = ident }))
    world:add_monitoring(a_limiter())
    local users = world.active
    local users_tracks, users_state = #users.tracks, users.state_count
    run_self_test()
    remove()
    local lines = report_lines(world)
    expect_eq(lines[1], "Knobcellar self test", "the report's title")
    expect(lines[2]:find("REAPER 7.27/linux-x86_64; OS " .. world.os .. "; architecture linux-x86_64; module "
      .. setup().VERSION .. "; plug-in " .. format, 1, true), "the facts: " .. lines[2])
    expect_eq(#failed(world), 0, "failed checks: " .. table.concat(failed(world), ", ") .. "\n" .. world.console)
    expect(world.console:find("\n11 passed, 0 failed, 0 skipped\n", 1, true), "the summary:\n" .. world.console)
    expect(world.console:find("pass  2,048 parameters, named as the name file says: 2051", 1, true)
      or world.console:find("pass  2,048 parameters, named as the name file says: 2052", 1, true), "the names' line")
    expect_eq(#world.projects, 1, "open projects")
    expect_eq(world.active, users, "the active project")
    expect_eq(#users.tracks, users_tracks, "the user's tracks")
    expect_eq(users.state_count, users_state, "the user's project state")
    expect_eq(#world.monitoring, 1, "monitoring FX")
  end)
end

for _, c in ipairs {
  { what = "names that are not the name file's", fails = "2,048 parameters, named as the name file says",
    arrange = function(names) names[5] = "Not in the file" end },
  { what = "a module that inserts a second Knobcellar", fails = "one Knobcellar, and find{insert = true} again adds none",
    module = function() return planted("if #candidates == 0 and options.insert then", "if options.insert then") end },
  { what = "a module whose writes land on another instance", fails = "a write lands on its own instance, not on a second one",
    module = function()
      return planted("if not reaper.TrackFX_SetParamNormalized(track, fx, index, value) then return false end",
        "if not reaper.TrackFX_SetParamNormalized(track, fx + (reaper.TrackFX_GetCount(track) > 1 "
          .. "and 1 or 0), index, value) then return false end")
    end },
} do
  case("SelfTest", "fails on a planted fault: " .. c.what, function()
    local _, world = setup()
    local ident, remove = bundle_with_names("VST3")
    local names = shipped_names()
    if c.arrange then c.arrange(names) end
    world:install(knobcellar("VST3", names, { ident = ident }))
    run_self_test(c.module and c.module())
    remove()
    local fails = failed(world)
    expect(#fails >= 1 and table.concat(fails, "\n"):find(c.fails, 1, true),
      ("the report fails %s, not %q:\n%s"):format(table.concat(fails, ", "), c.fails, world.console))
    expect(not world.console:find(" 0 failed", 1, true), "the summary says nothing failed")
    expect_eq(#world.projects, 1, "open projects after the test")
  end)
end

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
