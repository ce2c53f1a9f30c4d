-- The group Writes of the module's tests: knobcellar_test.lua runs this file
-- with the table harness.lua answers.

local harness = ...
local case, expect, expect_eq, expect_error = harness.case, harness.expect, harness.expect_eq, harness.expect_error
local with_instance, on_track, a_limiter = harness.with_instance, harness.on_track, harness.a_limiter
local LONG = harness.LONG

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
