-- The group Bindings of the module's tests: knobcellar_test.lua runs this file
-- with the table harness.lua answers.

local harness = ...
local case, expect, expect_eq, expect_error = harness.case, harness.expect, harness.expect_eq, harness.expect_error
local setup, with_instance, on_track = harness.setup, harness.with_instance, harness.on_track
local knobcellar = harness.knobcellar
local a_limiter, calls_of = harness.a_limiter, harness.calls_of
local MONITORING, stored = harness.MONITORING, harness.stored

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
