-- The group Projects of the module's tests: knobcellar_test.lua runs this file
-- with the table harness.lua answers.

local harness = ...
local case, expect, expect_eq = harness.case, harness.expect, harness.expect_eq
local setup, on_track, knobcellar = harness.setup, harness.on_track, harness.knobcellar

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
