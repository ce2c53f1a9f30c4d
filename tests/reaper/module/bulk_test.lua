-- The group Bulk of the module's tests: knobcellar_test.lua runs this file
-- with the table harness.lua answers.

local harness = ...
local case, expect, expect_eq, expect_error = harness.case, harness.expect, harness.expect_eq, harness.expect_error
local setup, with_instance, on_track = harness.setup, harness.with_instance, harness.on_track
local knobcellar = harness.knobcellar
local a_limiter, calls_of = harness.a_limiter, harness.calls_of
local NUM, MONITORING, FORMATS, stored = harness.NUM, harness.MONITORING, harness.FORMATS, harness.stored
local page_path, read_file = harness.page_path, harness.read_file

-------------------------------------------------------------------------------
-- Bulk: many parameters per call, the instance found once. Each case gives
-- the API calls it may make in all (world:total_calls()), as the module's
-- documentation states them.

local function numbers_to(n)
  local list = {}
  for i = 1, n do list[i] = i end
  return list
end

-- row: the call as the module page's table of calls names it, page: the
-- cost that row states; the page test below holds the page to them.
local BULK_CASES = {
  { what = "available()", calls = 3, row = "`h:available()`", page = "3", run = function(h) assert(h:available()) end },
  { what = "get(n)", calls = 4, row = "`h:get(n)`", page = "4", run = function(h) assert(h:get(11)) end },
  { what = "set(n, value)", calls = 4, row = "`h:set(n, value, options)`", page = "4", run = function(h) assert(h:set(11, 0.5)) end },
  { what = "name(n)", calls = 4, row = "`h:name(n)`", page = "4", run = function(h) assert(h:name(11)) end },
  { what = "number_of(name), names known", calls = 4, names_known = true,
    row = "`h:number_of(name)`", page = "4; 2,052 the first time for an instance",
    run = function(h) assert(h:number_of("Parameter 11") == 11) end },
  { what = "number_of(name), the first time", calls = 3 + NUM + 1,
    row = "`h:number_of(name)`", page = "4; 2,052 the first time for an instance",
    run = function(h) assert(h:number_of("Parameter 11") == 11) end },
  { what = "get_by_name(name), names known", calls = 5, names_known = true,
    row = "`h:get_by_name(name)`, `h:set_by_name(name, value, options)`", page = "5; 2,053 the first time",
    run = function(h, _, instance)
      instance.values[h:index(101)] = 0.125
      assert(h:get_by_name("Parameter 101") == 0.125)
    end },
  { what = "set_by_name(name, value), the first time", calls = 3 + NUM + 1 + 1,
    row = "`h:get_by_name(name)`, `h:set_by_name(name, value, options)`", page = "5; 2,053 the first time",
    run = function(h, world, instance)
      assert(h:set_by_name("Parameter 101", 0.25))
      assert(world:value(instance, "param100") == 0.25)
    end },
  { what = "address()", calls = 3, row = "`h:address()`", page = "3", run = function(h) assert(h:address()) end },
  { what = "index(n)", calls = 0, row = "`h:index(n)`", page = "0", run = function(h) assert(h:index(2048) == 2047) end },
  { what = "where()", calls = 3, row = "`h:where()`", page = "3", run = function(h) assert(h:where()) end },
  { what = "stored_value(v)", calls = 0, row = "`knobcellar.stored_value(v)`", page = "0",
    run = function(_, _, _, module) assert(module.stored_value(7 / 2048) == 0.0034179999493062496) end },
  { what = "format and order_check", calls = 0, row = "`h.format`, `h.order_check`", page = "0",
    run = function(h) assert(h.format and h.order_check == "verified") end },
  { what = "get_many of 200 numbers", calls = 3 + 200, row = "`h:get_many(list)`", page = "3 + #list, + 1 per name",
    run = function(h, world, instance)
      for number = 1, 200 do instance.values[h:index(number)] = number / 1000 end
      local values = assert(h:get_many(numbers_to(200)))
      for number = 1, 200 do assert(values[number] == stored(number / 1000), "value of " .. number) end
      assert(#values == 200)
      assert(world)
    end },
  { what = "get_many of 2 names and a number, names known", calls = 3 + 2 + 2 + 1, names_known = true,
    row = "`h:get_many(list)`", page = "3 + #list, + 1 per name",
    run = function(h) assert(#h:get_many { "Parameter 3", "Parameter 4", 5 } == 3) end },
  { what = "set_many of 200 numbers", calls = 3 + 200,
    row = "`h:set_many(values, options)`", page = "3 + entries, + 1 per name",
    run = function(h, world, instance)
      local values = {}
      for number = 1, 200 do values[number] = number / 1000 end
      assert(h:set_many(values))
      for number = 1, 200 do
        assert(world:stored(instance, "param" .. (number - 1)) == stored(number / 1000), "value of " .. number)
      end
    end },
  { what = "set_many by name, names known", calls = 3 + 2 * 2, names_known = true,
    row = "`h:set_many(values, options)`", page = "3 + entries, + 1 per name",
    run = function(h, world, instance)
      assert(h:set_many { ["Parameter 11"] = 0.5, ["Parameter 101"] = 0.25 })
      assert(world:value(instance, "param10") == 0.5 and world:value(instance, "param100") == 0.25)
    end },
  { what = "names()", calls = 3 + NUM, row = "`h:names()`", page = "3 + 2,048",
    run = function(h)
      local names = assert(h:names())
      assert(#names == NUM and names[11] == "Parameter 11" and names[2048] == "Parameter 2048")
    end },
  { what = "get_all()", calls = 3 + NUM, row = "`h:get_all()`", page = "3 + 2,048",
    run = function(h, _, instance)
      instance.values[h:index(11)] = 0.5
      local values = assert(h:get_all())
      assert(#values == NUM and values[11] == 0.5 and values[12] == 0.0)
    end },
  { what = "reset_seen()", calls = 3, row = "`h:reset_seen()`", page = "3",
    run = function(h) assert(h:reset_seen() == false) end },
  { what = "changes(), the first time", calls = 3 + NUM,
    row = "`h:changes(list)`", page = "3 + 2,048, or 3 + #list",
    run = function(h)
      local changed = assert(h:changes())
      local count = 0
      for _ in pairs(changed) do count = count + 1 end
      assert(count == NUM, "the first call gives every parameter, not " .. count)
    end },
  { what = "changes() after one value moved", calls = 2 * (3 + NUM),
    row = "`h:changes(list)`", page = "3 + 2,048, or 3 + #list",
    run = function(h, world, instance)
      assert(h:changes())
      instance.values[h:index(11)] = 0.75
      local changed = assert(h:changes())
      assert(next(changed) == 11 and changed[11] == 0.75 and next(changed, 11) == nil, "only parameter 11 moved")
      assert(world)
    end },
  { what = "changes of a list of 3", calls = 2 * (3 + 3),
    row = "`h:changes(list)`", page = "3 + 2,048, or 3 + #list",
    run = function(h, _, instance)
      assert(h:changes { 1, 11, 2048 })
      instance.values[h:index(2048)] = 1.0
      instance.values[h:index(12)] = 1.0 -- not in the list
      local changed = assert(h:changes { 1, 11, 2048 })
      assert(changed[2048] == 1.0 and changed[12] == nil and changed[1] == nil)
    end },
  { what = "batch of 200 gets and 200 sets", calls = 3 + 200 + 2 * 200 + 1,
    row = "`h:batch(fn, options)`", page = "3 + 1, then 1 per `get` or `name` and 2 per `set` inside",
    run = function(h, world, instance)
      local ok, sum = assert(h:batch(function(b)
        local total = 0
        for number = 1, 200 do
          assert(b:set(number, 0.5))
          total = total + b:get(number)
        end
        return total
      end))
      assert(ok == true and sum == 100 and world:value(instance, "param199") == 0.5)
    end },
}

for _, c in ipairs(BULK_CASES) do
  for _, format in ipairs(FORMATS) do
    for _, where in ipairs { "monitoring", "track" } do
      case("Bulk", ("%s, %s on %s: %d API calls"):format(c.what, format, where, c.calls), function()
        local module, world, instance, track
        if where == "track" then
          module, world, instance, track = on_track(format)
        else
          module, world, instance = with_instance(format)
        end
        local store = assert(module.find { track = track })
        if c.names_known then assert(store:names()) end
        local before = world:total_calls()
        c.run(store, world, instance, module)
        expect_eq(world:total_calls() - before, c.calls, "API calls")
      end)
    end
  end
end

-- The rows of the table under the line `header` of the module page's
-- section "Calls and what they cost": first cell -> last cell.
local function page_cost_table(header)
  local page = read_file(page_path):gsub("\r\n", "\n")
  local section = (page .. "\n## "):match("\n## Calls and what they cost\n(.-)\n## ")
  expect(section, "the module page has no section \"Calls and what they cost\"")
  local rows, inside = {}, false
  for line in (section .. "\n"):gmatch("(.-)\n") do
    if line == header then
      inside = true
    elseif inside and line:match("^| ") then
      local first, last = line:match("^| (.-) | .* | (.-) |$")
      if not first then first, last = line:match("^| (.-) | (.-) |$") end
      expect(first, "unreadable row: " .. line)
      if not first:match("^%-%-%-") then -- the header's rule
        expect(rows[first] == nil, "a row twice: " .. first)
        rows[first] = last
      end
    elseif inside then
      break
    end
  end
  expect(next(rows), "no table under " .. header)
  return rows
end

-- Every row of the page's table of calls is a Bulk case above, with the cost
-- the case counts, and every such case is on the page.
case("Bulk", "the module page's table of calls states what the cases count", function()
  local rows = page_cost_table("| Call | Answers | API calls |")
  local claimed = {}
  for _, c in ipairs(BULK_CASES) do
    if c.row then
      expect(rows[c.row], ("the page has no row %s (case %s)"):format(c.row, c.what))
      expect_eq(rows[c.row], c.page, "the page's cost of " .. c.row)
      claimed[c.row] = true
    end
  end
  for row in pairs(rows) do expect(claimed[row], "no case counts the page's row " .. row) end
end)

-- The page's table of what changes the cost: each row's text, and what is
-- measured for it (against the steady state's 3, or the call without the option).
local COST_CHANGES = {
  { row = "The track's project is in a background tab",
    page = "2 per call (`ValidatePtr2` for the project, then for the track in it)",
    check = function()
      local module, world, _, track = on_track("VST3")
      local store = assert(module.find { track = track })
      world:switch_to(world:open_project("b.rpp"))
      expect_eq(calls_of(world, function() assert(store:available()) end), 3 + 2, "available() in a background tab")
      expect_eq(calls_of(world, function() assert(store:get(1)) end), 4 + 2, "get() in a background tab")
    end },
  { row = "The track was re-created (revert, reopen, undone deletion), once",
    page = "2 (`ValidatePtr2`), 1 per open project + 1 (`EnumProjects`), per project searched 3 + 2 per track up to "
      .. "the track found (`GetMasterTrack`, `CountTracks`, `GetTrack`, `GetTrackGUID`), and 1 (`EnumProjects(-1)`): "
      .. "16 for the fourth track of one project",
    check = function()
      local module, world, _, track = on_track("VST3", nil, 3)
      local store = assert(module.find { track = track })
      world:revert(world.active)
      expect_eq(calls_of(world, function() assert(store:available()) end), 3 + 2 + (1 + 1) + (3 + 2 * 4) + 1,
        "the first call")
      expect_eq(calls_of(world, function() assert(store:available()) end), 3, "the next call")
    end },
  { row = "The track deleted, or its project closed",
    page = "that search once, then 2 + 2 per open project at each call (`EnumProjects(-1)`, and `EnumProjects` and "
      .. "`GetProjectStateChangeCount` for each) until REAPER reports a change: 4 with one project",
    check = function()
      local module, world, _, track = on_track("VST3", nil, 3)
      local store = assert(module.find { track = track })
      world:remove_track(track)
      -- The first ValidatePtr2, the search through the three tracks left, and
      -- what REAPER says of the projects; then only that.
      local search = 1 + 2 + (1 + 1) + (3 + 2 * 3) + 1
      expect_eq(calls_of(world, function() assert(not store:available()) end), search + 4, "call 1")
      for call = 2, 3 do
        expect_eq(calls_of(world, function() assert(not store:available()) end), 4, "call " .. call)
      end
      world:add_track()
      expect_eq(calls_of(world, function() assert(not store:available()) end), 4 + search + 2 + 4,
        "the call after a change (a track more to search)")
    end },
  { row = "The instance moved in the chain, once",
    page = "2 (the chain's FX count, and `TrackFX_GetFXGUID` where it is now), and 2 per FX before it "
      .. "(`TrackFX_GetFXGUID`, and `container_count` to look inside containers; 1.1.0: 1), "
      .. "1 per container item (`container_item.X`); for a track, 1 more (`GetTrackGUID`: the pointer is still that track)",
    check = function()
      for _, on in ipairs { "monitoring", "track" } do
        local module, world, _, track
        if on == "track" then module, world, _, track = on_track("AU") else module, world = with_instance("AU") end
        local store = assert(module.find { track = track })
        local box = world:add_container(track and track.fx or world.monitoring, 0)
        world:add_to(box.items, a_limiter())
        world:add_to(box.items, a_limiter())
        -- 3 FX before it, 2 of them container items.
        expect_eq(calls_of(world, function() assert(store:available()) end), 3 + 2 + 2 * 3 + 2 + (track and 1 or 0), on)
      end
    end },
  { row = "`find`", page = "1 per FX it passes (`container_count`) and 1 per container item (`container_item.X`) more than 1.1.0",
    check = function()
      -- Each FX passed costs what 1.1.0 asked of it (fx_type and fx_name, for a
      -- JS plug-in or a container) and container_count; each container item
      -- container_item.X too.
      local function find_calls(arrange)
        local module, world = setup()
        arrange(world)
        world:add_monitoring(world:install(knobcellar("VST3")))
        return calls_of(world, function() assert(module.find()) end)
      end
      local none = find_calls(function() end)
      expect_eq(find_calls(function(world)
        world:add_monitoring(a_limiter())
        world:add_monitoring(a_limiter())
      end) - none, 2 * (2 + 1), "find past two FX")
      expect_eq(find_calls(function(world)
        local box = world:add_container(world.monitoring)
        world:add_to(box.items, a_limiter())
        world:add_to(box.items, a_limiter())
      end) - none, 3 * (2 + 1) + 2, "find past a container of two FX")
    end },
  { row = "`options.touch = true`", page = "1 per parameter written (`TrackFX_EndParamEdit`)",
    check = function()
      local module, world, _, track = on_track("VST3")
      local store = assert(module.find { track = track })
      local plain = calls_of(world, function() assert(store:set_many { 0.1, 0.2, 0.3 }) end)
      expect_eq(calls_of(world, function() assert(store:set_many({ 0.1, 0.2, 0.3 }, { touch = true })) end), plain + 3,
        "set_many of 3 with touch")
    end },
  { row = "`options.undo = \"description\"`", page = "2 per call (`Undo_BeginBlock2`, `Undo_EndBlock2`)",
    check = function()
      local module, world, _, track = on_track("VST3")
      local store = assert(module.find { track = track })
      local plain = calls_of(world, function() assert(store:set_many { 0.1, 0.2, 0.3 }) end)
      expect_eq(calls_of(world, function() assert(store:set_many({ 0.1, 0.2, 0.3 }, { undo = "Scene" })) end), plain + 2,
        "set_many of 3 with undo")
    end },
  { row = "`options.prevent_refresh = true`", page = "2 per call (`PreventUIRefresh(1)`, `PreventUIRefresh(-1)`)",
    check = function()
      local module, world = with_instance("VST3")
      local store = assert(module.find())
      local plain = calls_of(world, function() assert(store:set_many { 0.1, 0.2, 0.3 }) end)
      expect_eq(calls_of(world, function() assert(store:set_many({ 0.1, 0.2, 0.3 }, { prevent_refresh = true })) end),
        plain + 2, "set_many of 3 with prevent_refresh")
    end },
}

case("Bulk", "the module page's table of what changes the cost states what is measured", function()
  local rows = page_cost_table("| Situation or option | API calls more |")
  local claimed = {}
  for _, c in ipairs(COST_CHANGES) do
    expect(rows[c.row], "the page has no row " .. c.row)
    expect_eq(rows[c.row], c.page, "the page's row " .. c.row)
    c.check()
    claimed[c.row] = true
  end
  for row in pairs(rows) do expect(claimed[row], "nothing measures the page's row " .. row) end
end)

case("Bulk", "an unknown name writes nothing and reads nothing", function()
  local module, world, instance = with_instance("AU")
  local store = assert(module.find())
  local ok, message = store:set_many { [11] = 0.5, ["Nothing"] = 0.25 }
  expect_eq(ok, nil, "set_many")
  expect_eq(message, 'Knobcellar has no parameter named "Nothing".', "message")
  expect_eq(world:value(instance, "param10"), nil, "parameter 11")
  local values
  values, message = store:get_many { 11, "Nothing" }
  expect_eq(values, nil, "get_many")
  expect_eq(message, 'Knobcellar has no parameter named "Nothing".', "message")
end)

case("Bulk", "an error inside a batch ends it: later calls find the instance again", function()
  local module, world = with_instance("VST3")
  local store = assert(module.find())
  expect_error(function() store:batch(function(b) b:get(0) end) end, "whole number from 1 to 2048", "batch")
  world:add_monitoring(a_limiter(), 0) -- the instance moves to slot 2
  expect_eq(select(2, store:address()), MONITORING + 1, "FX index after the batch")
end)
