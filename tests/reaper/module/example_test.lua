-- The group Example of the module's tests: knobcellar_test.lua runs this file
-- with the table harness.lua answers.

local harness = ...
local case, expect, expect_eq = harness.case, harness.expect, harness.expect_eq
local setup, with_instance, on_track = harness.setup, harness.with_instance, harness.on_track
local knobcellar = harness.knobcellar
local shipped_names = harness.shipped_names
local FORMATS = harness.FORMATS
local example_path, page_path, read_file = harness.example_path, harness.page_path, harness.read_file

local function run_example() harness.run_action(example_path, "the example script") end

-------------------------------------------------------------------------------
-- Example: the script beside the module, which REAPER users start from the
-- Actions list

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
