-- The groups Insertion and Versions of the module's tests: knobcellar_test.lua
-- runs this file with the table harness.lua answers.

local harness = ...
local case, expect, expect_eq = harness.case, harness.expect, harness.expect_eq
local setup, with_instance, knobcellar = harness.setup, harness.with_instance, harness.knobcellar
local a_limiter = harness.a_limiter
local standin = harness.standin
local MONITORING, FORMATS = harness.MONITORING, harness.FORMATS
local module_path = harness.module_path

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
