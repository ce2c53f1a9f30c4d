-- The group Containers of the module's tests: knobcellar_test.lua runs this
-- file with the table harness.lua answers.

local harness = ...
local case, expect, expect_eq = harness.case, harness.expect, harness.expect_eq
local setup, with_instance, on_track = harness.setup, harness.with_instance, harness.on_track
local knobcellar = harness.knobcellar
local a_limiter = harness.a_limiter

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
