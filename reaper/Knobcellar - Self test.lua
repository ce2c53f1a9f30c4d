-- @noindex
-- Knobcellar - Self test: checks what knobcellar.lua promises against what
-- this REAPER and this Knobcellar really answer, in a new project tab that it
-- closes again, and prints one report in the ReaScript console to paste into
-- a problem report. Start it from the Actions list; it needs knobcellar.lua
-- in its own folder. It leaves the monitoring FX chain and the open projects
-- as they were; REAPER may ask whether to save the test's own tab: answer No.

local here = debug.getinfo(1, "S").source:match("^@?(.*[/\\])") or ""
package.path = here .. "?.lua;" .. package.path
local knobcellar = require("knobcellar")

local NUM = knobcellar.NUM_PARAMETERS
local results, facts = {}, {}

-- One line of the report: "pass", "FAIL" or "skip", what was checked, and why.
local function report(verdict, what, detail)
  results[#results + 1] = { verdict = verdict, what = what, detail = detail }
end

-- Runs fn(); it answers true, false or "skip" and a detail. An error inside
-- is a failure of that check, not the end of the test.
local function check(what, fn)
  local ok, verdict, detail = pcall(fn)
  if not ok then
    report("FAIL", what, "raised: " .. tostring(verdict))
  elseif verdict == "skip" then
    report("skip", what, detail)
  else
    report(verdict and "pass" or "FAIL", what, detail)
  end
end

-- REAPER's version as a number ("7.27/linux-x86_64" -> 7.27).
local version_text = reaper.GetAppVersion()
local version = tonumber(version_text:match("^%d+%.%d+")) or 0
facts[#facts + 1] = "REAPER " .. version_text
facts[#facts + 1] = "OS " .. tostring(reaper.GetOS and reaper.GetOS() or "unknown")
facts[#facts + 1] = "architecture " .. (version_text:match("/(.+)$") or "not given by REAPER")
facts[#facts + 1] = "module " .. knobcellar.VERSION

-------------------------------------------------------------------------------
-- The name file the instance read: on Windows KnobcellarConfig.csv beside
-- the plug-in's DLL only (Contents/x86_64-win), elsewhere the one in the
-- bundle's Contents/Resources, else the one beside the executable
-- (Contents/MacOS, Contents/x86_64-linux). Read here as the plug-in reads a
-- UTF-8 (or ASCII) file: records from the first non-blank line, the name
-- after the first TAB (else the first comma), trimmed, cut to 31
-- characters. Other encodings are not read here (the check then skips).

local function bundle_of(ident, format)
  if format == "VST3" then return ident and ident:match("^(.-%.[vV][sS][tT]3)") end
  if ident and ident:find("[/\\]") then return ident:match("^(.-%.component)") end
  local home = os.getenv("HOME") or ""
  for _, place in ipairs { home .. "/Library/Audio/Plug-Ins/Components/Knobcellar.component",
                           "/Library/Audio/Plug-Ins/Components/Knobcellar.component" } do
    local file = io.open(place .. "/Contents/Resources/KnobcellarConfig.csv", "rb")
    if file then
      file:close()
      return place
    end
  end
  return nil
end

-- The places the plug-in looks for its name file in bundle, in its order.
local function name_file_places(bundle)
  local windows = tostring(reaper.GetOS and reaper.GetOS() or ""):match("^Win")
  local folders = windows and { "x86_64-win" } or { "Resources", "MacOS", "x86_64-linux" }
  local places = {}
  for i, folder in ipairs(folders) do places[i] = bundle .. "/Contents/" .. folder .. "/KnobcellarConfig.csv" end
  return places
end

local function expected_names(bundle)
  local file, path = nil, nil
  for _, candidate in ipairs(name_file_places(bundle)) do
    file = io.open(candidate, "rb")
    if file then
      path = candidate
      break
    end
  end
  local names = {}
  if not file then return names, "no name file in " .. bundle .. " (every parameter takes its default name)" end
  local text = file:read("a")
  file:close()
  if text:sub(1, 2) == "\255\254" or text:sub(1, 2) == "\254\255" or (#text > 1 and not utf8.len(text)) then
    return nil, path .. " is UTF-16 or not UTF-8; this test reads only UTF-8"
  end
  text = text:gsub("^\239\187\191", ""):gsub("%z.*$", "")
  local started = false
  for line in (text:gsub("\r\n", "\n"):gsub("\r", "\n") .. "\n"):gmatch("(.-)\n") do
    if started or line:match("%S") then
      started = true
      local name = line:match("^[^\t]*\t(.*)$") or line:match("^[^,]*,(.*)$") or line
      name = name:match("^%s*(.-)%s*$")
      local cut = utf8.offset(name, knobcellar.MAX_NAME_LENGTH + 1)
      if cut and cut <= #name then name = name:sub(1, cut - 1) end
      names[#names + 1] = name
    end
  end
  return names, path
end

-------------------------------------------------------------------------------
-- The test, in a new project tab

local users_project = reaper.EnumProjects(-1)
local users_state = reaper.GetProjectStateChangeCount(users_project)
local users_monitoring = reaper.TrackFX_GetRecCount(reaper.GetMasterTrack(0))

reaper.Main_OnCommand(40859, 0) -- File: New project tab
local project = reaper.EnumProjects(-1)

local function run()
  if project == users_project then
    report("FAIL", "a new project tab", "REAPER did not open one; nothing else was tried")
    return
  end
  reaper.InsertTrackAtIndex(0, false)
  local track = reaper.GetTrack(project, 0)
  if not track then
    report("FAIL", "a scratch track", "REAPER did not insert one")
    return
  end

  local store, note = knobcellar.find { track = track, insert = true }
  if not store then
    report("FAIL", "Knobcellar added to a track", note)
    return
  end
  report("pass", "Knobcellar added to a track", note)
  local _, fx = store:address()
  local ok, ident = reaper.TrackFX_GetNamedConfigParm(track, fx, "fx_ident")
  facts[#facts + 1] = "plug-in " .. store.format .. (ok and (" " .. ident) or "")

  -- The FX index of the instance with guid, found with REAPER's own calls.
  local function fx_of(guid)
    for slot = 0, reaper.TrackFX_GetCount(track) - 1 do
      if reaper.TrackFX_GetFXGUID(track, slot) == guid then return slot end
    end
    return nil
  end
  local function knobcellars_on_track()
    local count = 0
    for slot = 0, reaper.TrackFX_GetCount(track) - 1 do
      local _, name = reaper.TrackFX_GetNamedConfigParm(track, slot, "fx_name")
      if tostring(name):find("Knobcellar", 1, true) then count = count + 1 end
    end
    return count
  end

  check("one Knobcellar, and find{insert = true} again adds none", function()
    local again = knobcellar.find { track = track, insert = true }
    local count = knobcellars_on_track()
    return count == 1 and again ~= nil, count .. " Knobcellar(s) on the track"
  end)

  check("the parameter order (TrackFX_GetParamIdent)", function()
    return store.order_check == "verified" or "skip", store.order_check .. (store.order_note and (": " .. store.order_note) or "")
  end)

  check("2,048 parameters, named as the name file says", function()
    local count = reaper.TrackFX_GetNumParams(track, fx)
    if count < NUM then return false, count .. " parameters" end
    local bundle = bundle_of(ok and ident or nil, store.format)
    if not bundle then return "skip", "the plug-in's bundle was not found from fx_ident " .. tostring(ident) end
    local expected, source = expected_names(bundle)
    if not expected then return "skip", source end
    local names = assert(store:names())
    local wrong, first = 0, nil
    for number = 1, NUM do
      local want = expected[number] or ("Parameter " .. number)
      if names[number] ~= want then
        wrong = wrong + 1
        first = first or ("parameter %d is %q, the file says %q"):format(number, names[number], want)
      end
    end
    if wrong > 0 then return false, ("%d names differ from %s; %s"):format(wrong, source, first) end
    return true, ("%d parameters; names as %s says"):format(count, source)
  end)

  check("values on the stored grid, read back as knobcellar.stored_value says", function()
    for _, value in ipairs { 7 / 2048, 0.123456789, 1.5, -1, 1 / 3 } do
      local number = 11
      local answer = store:set(number, value)
      local raw = reaper.TrackFX_GetParamNormalized(track, fx_of(store.guid), store:index(number))
      if answer ~= knobcellar.stored_value(value) or store:get(number) ~= answer
        or knobcellar.stored_value(raw) ~= answer then
        return false, ("set %.17g: answered %s, read %s, REAPER reads %.17g"):format(value, tostring(answer),
          tostring(store:get(number)), raw)
      end
    end
    return true, "5 values"
  end)

  check("a write lands on its own instance, not on a second one", function()
    local query = (store.format == "AU" and "AU: " or "VST3: ") .. "Knobcellar (Knobcellar)"
    local before = reaper.TrackFX_GetCount(track)
    reaper.TrackFX_AddByName(track, query, false, -1)
    if reaper.TrackFX_GetCount(track) ~= before + 1 then return "skip", "REAPER added no second Knobcellar" end
    local second = reaper.TrackFX_GetFXGUID(track, before)
    local fine, detail = true, "the second one's parameter 1 stayed 0.0"
    local answered = store:set(1, 0.75)
    local own = reaper.TrackFX_GetParamNormalized(track, fx_of(store.guid), store:index(1))
    local other = reaper.TrackFX_GetParamNormalized(track, fx_of(second), store:index(1))
    if answered ~= knobcellar.stored_value(0.75) or knobcellar.stored_value(own) ~= answered or other ~= 0.0 then
      fine, detail = false, ("own instance %.6f, the second %.6f"):format(own, other)
    end
    reaper.TrackFX_Delete(track, fx_of(second))
    return fine, detail
  end)

  check("bypass: a bypassed Knobcellar still reads and writes", function()
    local here_fx = fx_of(store.guid)
    reaper.TrackFX_SetEnabled(track, here_fx, false)
    local answer = store:set(2, 0.5)
    local read = store:get(2)
    reaper.TrackFX_SetEnabled(track, here_fx, true)
    return answer == knobcellar.stored_value(0.5) and read == answer, ("set %s, read %s"):format(tostring(answer), tostring(read))
  end)

  check("offline: the handle says so, and notes the re-created instance once online", function()
    local here_fx = fx_of(store.guid)
    store:set(3, 0.25)
    reaper.TrackFX_SetOffline(track, here_fx, true)
    local gone, why = store:get(3)
    reaper.TrackFX_SetOffline(track, here_fx, false)
    local value, note = store:get(3)
    store:reset_seen()
    return gone == nil and tostring(why):find("offline", 1, true) ~= nil and value == 0.0 and note ~= nil,
      ("offline: %s; online: %s, %s"):format(tostring(why), tostring(value), tostring(note))
  end)

  check("the track deleted and the deletion undone: found again, its values back at 0.0 and said so", function()
    store:set(4, 0.5)
    reaper.Undo_BeginBlock2(project)
    reaper.DeleteTrack(track)
    reaper.Undo_EndBlock2(project, "Knobcellar self test: delete the scratch track", -1)
    local gone, why = store:get(4)
    reaper.Undo_DoUndo2(project)
    local value, note = store:get(4)
    local seen = store:reset_seen()
    track = select(1, store:address()) or track
    return gone == nil and value == 0.0 and note ~= nil and seen == true,
      ("deleted: %s; undone: %s, %s"):format(tostring(why), tostring(value), tostring(note))
  end)

  check("inside an FX container", function()
    if version < 7.06 then return "skip", "FX containers need REAPER 7.06 (this is " .. version_text .. ")" end
    local count = reaper.TrackFX_GetCount(track)
    local box = reaper.TrackFX_AddByName(track, "Container", false, -1)
    if box < 0 or reaper.TrackFX_GetCount(track) ~= count + 1 then return false, "REAPER added no container" end
    -- Item 1 of the container at place box + 1: 0x2000000 + 1 * (count + 1) + place, as the SDK documents.
    local count_now = reaper.TrackFX_GetCount(track)
    reaper.TrackFX_CopyToTrack(track, fx_of(store.guid), track, 0x2000000 + (count_now + 1) + (box + 1), true)
    local where = store:where()
    local answer = store:set(5, 0.5)
    local fresh = knobcellar.find { track = track }
    return tostring(where):find("container item 1", 1, true) ~= nil and answer == knobcellar.stored_value(0.5)
      and fresh ~= nil and fresh.guid == store.guid, ("where(): %s; set: %s"):format(tostring(where), tostring(answer))
  end)
end

local ok, problem = pcall(run)
if not ok then report("FAIL", "the test itself", tostring(problem)) end

if project ~= users_project then
  reaper.Main_OnCommand(40860, 0) -- File: Close current project tab
end
-- The user's tab again, as it was.
if reaper.EnumProjects(-1) ~= users_project and reaper.SelectProjectInstance then
  reaper.SelectProjectInstance(users_project)
end
check("the user's project and monitoring FX left as they were", function()
  local state = reaper.GetProjectStateChangeCount(users_project)
  local monitoring = reaper.TrackFX_GetRecCount(reaper.GetMasterTrack(0))
  local closed = true
  for index = 0, 1000 do
    local open = reaper.EnumProjects(index)
    if not open then break end
    if open == project and project ~= users_project then closed = false end
  end
  return state == users_state and monitoring == users_monitoring and closed and reaper.EnumProjects(-1) == users_project,
    closed and "the test's tab closed" or "the test's tab is still open: close it without saving"
end)

-------------------------------------------------------------------------------
-- The report

local counts = { pass = 0, FAIL = 0, skip = 0 }
local lines = { "Knobcellar self test", table.concat(facts, "; ") }
for _, result in ipairs(results) do
  counts[result.verdict] = counts[result.verdict] + 1
  lines[#lines + 1] = ("%-4s  %s%s"):format(result.verdict, result.what, result.detail and (": " .. result.detail) or "")
end
lines[#lines + 1] = ("%d passed, %d failed, %d skipped"):format(counts.pass, counts.FAIL, counts.skip)
reaper.ShowConsoleMsg(table.concat(lines, "\n") .. "\n")
