-- The groups Find and Track of the module's tests: knobcellar_test.lua runs
-- this file with the table harness.lua answers.

local harness = ...
local case, expect, expect_eq = harness.case, harness.expect, harness.expect_eq
local setup, with_instance, knobcellar = harness.setup, harness.with_instance, harness.knobcellar
local impostor = harness.impostor
local a_limiter, standin = harness.a_limiter, harness.standin
local MONITORING, VST3_IDENT = harness.MONITORING, harness.VST3_IDENT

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
      world:add_monitoring(a_limiter())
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
