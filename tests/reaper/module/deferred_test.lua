-- The group Deferred of the module's tests: knobcellar_test.lua runs this file
-- with the table harness.lua answers.

local harness = ...
local case, expect, expect_eq = harness.case, harness.expect, harness.expect_eq
local with_instance, on_track, knobcellar = harness.with_instance, harness.on_track, harness.knobcellar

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
