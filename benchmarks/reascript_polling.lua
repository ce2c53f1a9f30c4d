-- What polling Knobcellar costs a ReaScript, on the tests' REAPER stand-in:
-- API calls and Lua time per cycle for reading all 2,048 values, beside a
-- raw loop of the same REAPER calls, and what a handle to a deleted track
-- costs. Prints figures; nothing here passes or fails.
--
--   lua5.4 benchmarks/reascript_polling.lua [MODULE]     (or lua5.3)
--
-- MODULE: another copy of knobcellar.lua to measure (an earlier version;
-- calls it lacks are left out). Each figure is given twice: with the
-- stand-in's TrackFX_GetParamNormalized (which checks and counts every call)
-- and with a bare one (a table look-up), which leaves the module's own Lua
-- time and the raw loop's; REAPER's own call costs what it costs on top.

local root = (arg[0]:match("^(.*[/\\])") or "./") .. "../"
local standin = dofile(root .. "tests/reaper/reaper_standin.lua")
local module_path = arg[1] or (root .. "reaper/knobcellar.lua")

local NUM = 2048
local CYCLES = 200

-- A fresh stand-in with the VST3 build in the monitoring chain (parameters by
-- number, values stored as the plug-in stores them), and the module on it.
local function world_with_knobcellar()
  local api, world = standin.new()
  reaper = api
  local module = dofile(module_path)
  local parameters = {}
  for number = 1, NUM do
    local ident = "param" .. (number - 1)
    parameters[number] = { ident = ident, id = module.audio_unit_id(ident), name = "Parameter " .. number }
  end
  parameters[NUM + 1] = { ident = "bypass", name = "Bypass" }
  local plugin = world:install({ name = "VST3: Knobcellar (Knobcellar)", type = "VST3", parameters = parameters,
    stores = standin.stepped_float(0.000001), reports_as_set = true,
    ident = "/bench/Knobcellar.vst3<1{ABCDEF019182FAEB4B6E63724B637062" })
  local instance = world:add_monitoring(plugin)
  -- Values as scripts leave them: a spread of numbers, as set (VST3).
  for index = 0, NUM - 1 do instance.values[index] = (index * 7919 % 1000003) / 1000003 end
  return module, world, instance
end

-- Lua time per cycle (ms, the median of CYCLES runs) and API calls per cycle.
local function measure(world, fn)
  local times = {}
  fn() -- warm: the handle's first call, and the rounding table filled
  local before = world:total_calls()
  for cycle = 1, CYCLES do
    local start = os.clock()
    fn()
    times[cycle] = os.clock() - start
  end
  table.sort(times)
  return times[CYCLES // 2 + 1] * 1000, (world:total_calls() - before) / CYCLES
end

local function f32(x) return (string.unpack("f", string.pack("f", x))) end
local STEP = f32(0.000001)
local function rounded(value) -- the rounding as 1.2.0 did it at every read
  local v = math.min(math.max(f32(value), 0.0), 1.0)
  v = f32(STEP * math.floor(f32(f32(v / STEP) + 0.5)))
  return math.min(math.max(v, 0.0), 1.0)
end

local module, world, instance = world_with_knobcellar()
local store = assert(module.find())
local track, fx = store:address()
local counted = reaper.TrackFX_GetParamNormalized
local values = instance.values
local function bare(_, _, index) return values[index] end
local get = counted

local rows = {}
local function row(what, ms, calls)
  reaper.TrackFX_GetParamNormalized, get = bare, bare
  local bare_ms = measure(world, rows.fn)
  reaper.TrackFX_GetParamNormalized, get = counted, counted
  rows[#rows + 1] = { what = what, ms = ms, calls = calls, bare = bare_ms }
end
local function measure_row(what, fn)
  rows.fn = fn
  local ok, ms, calls = pcall(measure, world, fn)
  if ok then row(what, ms, calls) else print(what .. ": not measured (" .. tostring(ms) .. ")") end
end

measure_row("raw loop of TrackFX_GetParamNormalized", function()
  local values = {}
  local read = {}
  for index = 0, NUM - 1 do read[index + 1] = get(track, fx, index) end
end)
measure_row("raw loop, rounded with string.pack at each read (1.2.0)", function()
  local read = {}
  for index = 0, NUM - 1 do read[index + 1] = rounded(get(track, fx, index)) end
end)
measure_row("h:get_all()", function() assert(store:get_all()) end)
measure_row("h:changes()", function() assert(store:changes()) end)
measure_row("h:get_many(1..2048)", (function()
  local list = {}
  for number = 1, NUM do list[number] = number end
  return function() assert(store:get_many(list)) end
end)())
measure_row("h:get(n) for every n", function()
  for number = 1, NUM do assert(store:get(number)) end
end)

-- A handle to a deleted track among 500 tracks of 50 FX, 64 reads a cycle.
local _, lost_world = world_with_knobcellar()
local lost_module = dofile(module_path)
local target
for index = 1, 500 do
  local t = lost_world:add_track()
  for _ = 1, 50 do lost_world:add_track_fx(t, standin.plugin("JS: Limiter", "JS", { "Threshold" })) end
  if index == 250 then
    lost_world:add_track_fx(t, lost_world.installed[1], 0)
    target = t
  end
end
local lost = assert(lost_module.find { track = target })
lost_world:remove_track(target)
local lost_ms, lost_calls = measure(lost_world, function()
  for _ = 1, 64 do assert(not lost:get(1)) end
end)

local raw, raw_bare = rows[1].ms, rows[1].bare
print(("ReaScript polling on the stand-in, %s, %s, median of %d cycles"):format(_VERSION, module.VERSION, CYCLES))
print(("%-56s %10s %7s %10s %7s %10s"):format("per cycle (2,048 values)", "Lua ms", "x raw", "bare ms", "x raw",
  "API calls"))
for _, r in ipairs(rows) do
  print(("%-56s %10.3f %7.2f %10.3f %7.2f %10.0f"):format(r.what, r.ms, r.ms / raw, r.bare, r.bare / raw_bare, r.calls))
end
print(("%-56s %10.3f %7s %10s %7s %10.0f"):format("64 reads, handle to a deleted track (500 tracks x 50 FX)",
  lost_ms, "", "", "", lost_calls))
