-- The group Smaller of the module's tests: knobcellar_test.lua runs this file
-- with the table harness.lua answers.

local harness = ...
local case, expect, expect_eq = harness.case, harness.expect, harness.expect_eq
local setup, with_instance, knobcellar = harness.setup, harness.with_instance, harness.knobcellar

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
