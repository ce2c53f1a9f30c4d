-- The groups NameCache and Names of the module's tests: knobcellar_test.lua
-- runs this file with the table harness.lua answers.

local harness = ...
local case, expect, expect_eq = harness.case, harness.expect, harness.expect_eq
local with_instance, knobcellar, standin = harness.with_instance, harness.knobcellar, harness.standin
local NUM, FORMATS, LONG = harness.NUM, harness.FORMATS, harness.LONG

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
-- Names: as the plug-in shows them, cut to 31 characters

local WIDE = ("é"):rep(40) -- 40 characters, 80 bytes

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
