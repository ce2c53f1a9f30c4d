-- @noindex
-- Knobcellar - Example: puts Knobcellar at the top of the monitoring FX chain
-- when it is not there, sets parameter 7 and the parameter named "Parameter
-- 2", reads three at once, and shows them in the ReaScript console. Start it
-- from the Actions list; it needs knobcellar.lua in its own folder (ReaPack
-- and the installers put both into Scripts/Knobcellar/reaper/).

-- Put knobcellar.lua beside this script.
local here = debug.getinfo(1, "S").source:match("^@?(.*[/\\])") or ""
package.path = here .. "?.lua;" .. package.path
local knobcellar = require("knobcellar")

local store, problem = knobcellar.find{monitoring = true, insert = true}
if not store then
  reaper.MB(problem, "Knobcellar", 0)
  return
end

store:set(7, 0.25)                                -- parameter number 7, either build
reaper.ShowConsoleMsg(("%s = %.6f\n"):format(store:name(7), store:get(7)))

-- By name, as KnobcellarConfig.csv names them: as shipped, "Parameter 1" to
-- "Parameter 2048". Give parameter 2 a name of your own there and use it here.
local name = "Parameter 2"
local number = store:number_of(name)              -- a parameter number, not an index
if number then
  store:set_by_name(name, 0.5)
  reaper.ShowConsoleMsg(("%s is parameter %d: %.6f\n"):format(name, number, store:get_by_name(name)))
else
  reaper.ShowConsoleMsg(name .. " is not in this name file.\n")
end

-- Many at once: the instance is found once for the whole call.
local values = store:get_many{ 2, 7, 2048 }
reaper.ShowConsoleMsg(("2, 7, 2048: %.2f %.2f %.2f\n"):format(values[1], values[2], values[3]))

-- REAPER's own calls, for what the module does not wrap.
local track, fx = store:address()
local _, shown = reaper.TrackFX_GetFormattedParamValue(track, fx, store:index(7))
reaper.ShowConsoleMsg("Parameter 7 shows " .. shown .. "\n")
