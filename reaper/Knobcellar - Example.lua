-- @noindex
-- Knobcellar - Example: puts Knobcellar at the top of the monitoring FX chain
-- when it is not there, sets parameter 7 and the parameter named "Scene", and
-- shows them in the ReaScript console. Start it from the Actions list; it
-- needs knobcellar.lua in its own folder (ReaPack installs both together).

-- Put knobcellar.lua beside this script.
local here = debug.getinfo(1, "S").source:match("^@?(.*[/\\])") or ""
package.path = here .. "?.lua;" .. package.path
local knobcellar = require("knobcellar")

local store, problem = knobcellar.find{insert = true}
if not store then
  reaper.MB(problem, "Knobcellar", 0)
  return
end

store:set(7, 0.25)                                -- parameter number 7, either build
reaper.ShowConsoleMsg(("%s = %.6f\n"):format(store:name(7), store:get(7)))

-- By the name that KnobcellarConfig.csv gives ("2,Scene" names parameter 2).
if store:index_of_name("Scene") then
  store:set_by_name("Scene", 0.5)
  reaper.ShowConsoleMsg(("Scene is parameter %d: %.6f\n")
    :format(store:index_of_name("Scene"), store:get_by_name("Scene")))
end

-- REAPER's own calls, for what the module does not wrap.
local track, fx = store:address()
local _, shown = reaper.TrackFX_GetFormattedParamValue(track, fx, store:index(7))
reaper.ShowConsoleMsg("Parameter 7 shows " .. shown .. "\n")
