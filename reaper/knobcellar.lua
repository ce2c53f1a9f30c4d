-- @description Knobcellar: the plug-in's 2,048 named parameters for Lua scripts
-- @version 1.3.1
-- @author Knobcellar
-- @about
--   # Knobcellar for ReaScript
--
--   A Lua library for scripts that use the Knobcellar plug-in, a store of
--   2,048 named parameters in REAPER's monitoring FX chain or on a track. It
--   finds the plug-in (or adds it), inside FX containers too, maps parameter
--   numbers 1 to 2,048 to REAPER's parameter indexes for the VST3 and the
--   Audio Unit build, and reads and writes the parameters by number or by the
--   names of the plug-in's name file, one at a time or many in one call.
--
--   It is a library, not an action: a script loads it with `require` from
--   its own folder. "Knobcellar - Example.lua", installed beside it, is an
--   action that shows how; "Knobcellar - Self test.lua" checks in a new
--   project tab what the module relies on and prints a report to paste
--   into a problem report.
--
--   Needs REAPER 6.37 or later (7.06 or later to search FX containers) and
--   the Knobcellar plug-in (VST3 or Audio Unit).
-- @changelog
--   The self-test reads the name file where the plug-in reads it: on
--   Windows only the one beside the DLL (Contents/x86_64-win), elsewhere the
--   one beside the executable when Contents/Resources has none. 1.3.0's
--   failed its names check there for any names but the defaults. The module
--   itself is unchanged; a handle to a deleted track costs 4 API calls a
--   call with one project open (2 + 2 per open project), not 5 as 1.3.0's
--   note said.
-- @provides
--   [nomain] .
--   [main] Knobcellar - Example.lua
--   [main] Knobcellar - Self test.lua

-- Knobcellar for ReaScript (Lua 5.3 or later, REAPER 6.37 or later): finds
-- the Knobcellar instance in REAPER's monitoring FX chain (or on a track) and
-- reads and writes its 2,048 parameters by parameter number (1 to 2,048) or
-- by name. Needs nothing but REAPER's own `reaper` table.
--
--   -- knobcellar.lua is in this script's folder.
--   local here = debug.getinfo(1, "S").source:match("^@?(.*[/\\])") or ""
--   package.path = here .. "?.lua;" .. package.path
--   local knobcellar = require("knobcellar")
--
--   local store = assert(knobcellar.find{monitoring = true, insert = true})
--   store:set(7, 0.25)
--   reaper.ShowConsoleMsg(store:name(7) .. " = " .. store:get(7) .. "\n")
--
-- Error style: a call that cannot be made because of the instance (gone,
-- offline, replaced by one that cannot be used) or a name the name file does
-- not have answers nil and a message; only a mistake in the call itself (a
-- parameter number outside 1..2048, a value that is not a number) raises.
--
-- Monitoring FX live on the master track under FX indexes 0x1000000 + slot;
-- FX inside FX containers have the indexes REAPER's "container_item.X"
-- gives. REAPER numbers a plug-in's parameters the way its format lists them:
-- the VST3 build lists them by parameter number, the Audio Unit build in
-- ascending order of their Audio Unit parameter IDs, so parameter number 11
-- is REAPER's parameter 910 there. After them come the VST3 wrapper's Bypass
-- and REAPER's own parameters (wet and bypass in REAPER 6.37, delta in later
-- versions); nothing here counts on how many there are. The handle hides all
-- of that.

local knobcellar = {}

knobcellar.VERSION = "1.3.1"
knobcellar.NUM_PARAMETERS = 2048
knobcellar.MONITORING_FX = 0x1000000

-- TrackFX_GetNamedConfigParm's "fx_type", "fx_name" and "fx_ident" and
-- TrackFX_GetParamIdent arrived in REAPER 6.37.
knobcellar.MINIMUM_REAPER = "6.37"

-- Undo_EndBlock2's flag for what a write changes: track and master FX (FX
-- envelopes included), REAPER's UNDO_STATE_FX.
local UNDO_STATE_FX = 2

-- The plug-in's name and company, the names REAPER's FX browser gives its
-- two builds, and the Audio Unit's component name ("Company: Name"), which
-- REAPER reports as the Audio Unit's "fx_ident".
local PLUGIN_NAME = "Knobcellar"
local BROWSER_NAME = "Knobcellar (Knobcellar)"
local AU_COMPONENT_NAME = "Knobcellar: Knobcellar"

-- What TrackFX_AddByName is asked for, in turn: the exact browser names
-- first, so that another plug-in whose name merely contains "Knobcellar"
-- cannot answer for it, then the type-prefixed name. Its documentation names
-- the type prefixes but not how it matches the rest of a name.
local ADD_QUERIES = { "VST3: " .. BROWSER_NAME, "AU: " .. BROWSER_NAME, "VST3:" .. PLUGIN_NAME, "AU:" .. PLUGIN_NAME }

-- What identifies the plug-in whatever the FX browser calls it. The VST3
-- build's class ID (JUCE's component ID for manufacturer code "Kncr" and
-- plug-in code "Kcpb"), which REAPER's "fx_ident" ends with, and its bundle's
-- file name; the Audio Unit's type, subtype and manufacturer codes, which
-- REAPER 7.63 and later report as "au_ids".
local VST3_CLASS_ID = "ABCDEF019182FAEB4B6E63724B637062"
local VST3_FILE = "knobcellar.vst3"
local AU_FILE = "knobcellar.component"

local function four_char_code(text)
  local a, b, c, d = text:byte(1, 4)
  return (a << 24) | (b << 16) | (c << 8) | d
end

local AU_CODES = { four_char_code("aufx"), four_char_code("Kcpb"), four_char_code("Kncr") }

-- Parameters whose place is checked against the identifier REAPER reports,
-- one in each run of the Audio Unit order (1-10, 101-1000, 11-100,
-- 1001-2048) and the last.
local ORDER_PROBES = { 1, 11, 101, 1001, 2048 }

-------------------------------------------------------------------------------
-- REAPER's version

-- nil when this REAPER has what the module needs, else why not. GetAppVersion
-- gives "6.37", "7.0/x64", "6.12c/OSX64" and the like; REAPER's version
-- numbers compare as decimals (5.987 < 6.12 < 6.37 < 7.0). A version this
-- cannot read is let through rather than refused.
local function unsupported_reaper()
  local text = tostring(reaper.GetAppVersion())
  local version = tonumber(text:match("^%d+%.%d+") or text:match("^%d+"))
  if version and version < tonumber(knobcellar.MINIMUM_REAPER) then
    return ("Knobcellar's ReaScript module needs REAPER %s or later; this is REAPER %s.")
      :format(knobcellar.MINIMUM_REAPER, text:match("^[^/]*"))
  end
  return nil
end

-------------------------------------------------------------------------------
-- Parameter order

-- The identifier the plug-in gives parameter number n: "param" .. (n - 1).
local function identifier(number)
  return "param" .. (number - 1)
end

-- The Audio Unit parameter ID of an identifier: a 31-multiplier hash of its
-- characters modulo 2^32 (juce::String::hashCode read as unsigned), with
-- bit 31 cleared. Identifiers are ASCII, so bytes are code points. The VST3
-- build identifies its parameters by the same hash.
function knobcellar.audio_unit_id(text)
  local h = 0
  for i = 1, #text do
    h = (31 * h + text:byte(i)) & 0xFFFFFFFF
  end
  return h & 0x7FFFFFFF
end

-- number -> REAPER parameter index for each format, built on first use, and
-- parameter ID -> number.
local orders = {}
local number_of_id

local function numbers_by_id()
  if not number_of_id then
    number_of_id = {}
    for number = 1, knobcellar.NUM_PARAMETERS do
      number_of_id[knobcellar.audio_unit_id(identifier(number))] = number
    end
  end
  return number_of_id
end

local function vst3_order()
  local order = {}
  for number = 1, knobcellar.NUM_PARAMETERS do
    order[number] = number - 1
  end
  return order
end

local function audio_unit_order()
  local ids, numbers = {}, {}
  for number = 1, knobcellar.NUM_PARAMETERS do
    ids[number] = knobcellar.audio_unit_id(identifier(number))
    numbers[number] = number
  end
  -- The IDs are all different, so the order is fully determined.
  table.sort(numbers, function(a, b) return ids[a] < ids[b] end)

  local order = {}
  for place, number in ipairs(numbers) do
    order[number] = place - 1
  end
  return order
end

local order_builders = { VST3 = vst3_order, AU = audio_unit_order }

local function order_for(format)
  orders[format] = orders[format] or order_builders[format]()
  return orders[format]
end

-- The build a REAPER "fx_type" string stands for, or nil. Instrument variants
-- carry a trailing "i" ("VST3i", "AUi").
local function build_format(fx_type)
  if fx_type:match("^VST3i?$") then return "VST3" end
  if fx_type:match("^AUi?$") then return "AU" end
  return nil
end

local FORMAT_NAMES = { VST3 = "VST3", AU = "Audio Unit" }

-------------------------------------------------------------------------------
-- Chains: the monitoring chain, or a track's own FX chain

local function monitoring_fx(slot)
  return knobcellar.MONITORING_FX + slot
end

-- A chain knows how to reach its track, how many FX its top level holds and
-- how to address them, and says where an FX is from its path: its place in
-- the chain, then its item in each container, all 1-based.
local function place_text(top, path)
  local text = top:format(path[1])
  for level = 2, #path do text = text .. (", container item %d"):format(path[level]) end
  return text
end

-- The monitoring chain: the active project's master track, looked up at each
-- call (monitoring FX belong to no project).
local function monitoring_chain()
  return {
    label = "monitoring FX chain",
    track = function() return reaper.GetMasterTrack(0) end,
    count = function(track) return reaper.TrackFX_GetRecCount(track) end,
    fx = monitoring_fx,
    place = function(path) return place_text("monitoring FX slot %d", path) end,
    rec = true,
    note = function() return "" end,
  }
end

-- The open projects, in tab order.
local function open_projects()
  local projects = {}
  while true do
    local project = reaper.EnumProjects(#projects)
    if not project then return projects end
    projects[#projects + 1] = project
  end
end

-- The project that holds track, or nil: the active project is asked first
-- (one call), then every open one.
local function project_of(track)
  if reaper.ValidatePtr2(0, track, "MediaTrack*") then return reaper.EnumProjects(-1) end
  for _, project in ipairs(open_projects()) do
    if reaper.ValidatePtr2(project, track, "MediaTrack*") then return project end
  end
  return nil
end

-- A track's own FX chain. It keeps the track's pointer, its GUID and its
-- project: when REAPER re-creates the track (the project reopened or
-- reverted, a deletion undone) the pointer dies and the GUID finds the track
-- again, in its project first, then in every open one.
local function track_chain(track, project)
  local chain = {
    label = "track's FX chain",
    pointer = track,
    project = project,
    guid = reaper.GetTrackGUID(track),
    background = false,
    count = function(t) return reaper.TrackFX_GetCount(t) end,
    fx = function(slot) return slot end,
    place = function(path) return place_text("track FX slot %d", path) end,
    rec = false,
  }

  -- What a message adds when the track's project is not the active one.
  function chain.note()
    return chain.background and " (The track's project is in a background tab.)" or ""
  end

  -- The track found again by its GUID, or nil and why not.
  local function find_again()
    local projects = open_projects()
    local still_open = false
    for i, project in ipairs(projects) do
      if project == chain.project then
        still_open = true
        table.insert(projects, 1, table.remove(projects, i)) -- its own project first
        break
      end
    end
    for _, project in ipairs(projects) do
      local master = reaper.GetMasterTrack(project)
      if reaper.GetTrackGUID(master) == chain.guid then return master, project end
      for index = 0, reaper.CountTracks(project) - 1 do
        local candidate = reaper.GetTrack(project, index)
        if candidate and reaper.GetTrackGUID(candidate) == chain.guid then return candidate, project end
      end
    end
    if still_open then
      return nil, "The track that Knobcellar was on is no longer in its project."
        .. (chain.project ~= reaper.EnumProjects(-1) and " (The project is in a background tab.)" or "")
    end
    return nil, "The project of the track that Knobcellar was on is no longer open."
  end

  -- The track found again by its GUID and taken as the chain's, or nil and
  -- why not. A track found again is a new one: REAPER re-created it, and the
  -- FX on it, from the project's state (a revert, a reopened project, an
  -- undone deletion), so the third answer says so.
  local function take_again()
    local found, project = find_again()
    if not found then return nil, project end
    chain.pointer, chain.project = found, project
    chain.background = project ~= reaper.EnumProjects(-1)
    return found, nil, "the track was loaded again (the project reverted or reopened, or its deletion undone)"
  end

  -- The track: one call while it is in the active project, three while its
  -- project is in a background tab, and a search by GUID when it was
  -- re-created (or deleted).
  function chain.track()
    if reaper.ValidatePtr2(0, chain.pointer, "MediaTrack*") then
      chain.background = false
      return chain.pointer
    end
    if reaper.ValidatePtr2(0, chain.project, "ReaProject*")
      and reaper.ValidatePtr2(chain.project, chain.pointer, "MediaTrack*") then
      chain.background = true
      return chain.pointer
    end
    return take_again()
  end

  -- Whether the pointer is still the track (a deleted track's pointer may be
  -- reused for another one); if not, the track is found again.
  function chain.confirm(t)
    if reaper.GetTrackGUID(t) == chain.guid then return t end
    return take_again()
  end

  -- What REAPER says of the open projects: the active one, then each open
  -- project and its GetProjectStateChangeCount ("an integer that changes
  -- when the project state changes"). While it is the same, a track or an
  -- FX that was not found cannot have come back. 2 + 2 per open project
  -- API calls; nil on a REAPER without the call.
  if reaper.GetProjectStateChangeCount then
    function chain.state()
      local state = { reaper.EnumProjects(-1) }
      local index = 0
      while true do
        local project = reaper.EnumProjects(index)
        if not project then return state end
        state[#state + 1] = project
        state[#state + 1] = reaper.GetProjectStateChangeCount(project)
        index = index + 1
      end
    end
  end

  return chain
end

local function config(track, fx, name)
  local ok, value = reaper.TrackFX_GetNamedConfigParm(track, fx, name)
  if ok and value ~= "" then return value end
  return nil
end

-- The plug-in's name in the FX browser ("fx_name", which a rename of the
-- instance in its chain does not change), else the name the chain shows.
local function plugin_name(track, fx)
  local name = config(track, fx, "fx_name")
  if name then return name end
  local _, shown = reaper.TrackFX_GetFXName(track, fx, "")
  return shown or ""
end

-- Calls visit(fx, path) for every FX of the chain in chain order, the items
-- of FX containers (REAPER 7) after their container and nested ones too,
-- until visit answers something; answers that, and whether a container could
-- not be searched (REAPER 7.0 to 7.05 count a container's items but do not
-- give their FX indexes). REAPER's "container_item.X" gives the index of a
-- container's item X, which every TrackFX_* call takes.
local function walk(chain, track, visit)
  local unsearched = false
  local function inside(fx, path)
    local answer = visit(fx, path)
    if answer ~= nil then return answer end
    local count = math.tointeger(tonumber(config(track, fx, "container_count") or ""))
    for item = 0, (count or 0) - 1 do
      local id = math.tointeger(tonumber(config(track, fx, "container_item." .. item) or ""))
      if not id then
        unsearched = true
        return nil
      end
      local deeper = table.move(path, 1, #path, 1, {})
      deeper[#deeper + 1] = item + 1
      answer = inside(id, deeper)
      if answer ~= nil then return answer end
    end
    return nil
  end
  for slot = 0, chain.count(track) - 1 do
    local answer = inside(chain.fx(slot), { slot + 1 })
    if answer ~= nil then return answer, unsearched end
  end
  return nil, unsearched
end

-- The FX index and path of the FX with this GUID anywhere in the chain, or nil.
local function fx_with_guid(chain, track, guid)
  local found = walk(chain, track, function(fx, path)
    if reaper.TrackFX_GetFXGUID(track, fx) == guid then return { fx = fx, path = path } end
  end)
  if found then return found.fx, found.path end
  return nil
end

-------------------------------------------------------------------------------
-- Recognising Knobcellar

-- Whether a path goes through the bundle file (the bundle, or a file
-- inside it), whatever the case of its letters.
local function bundle_in(path, file)
  for part in path:gmatch("[^/\\]+") do
    if part:lower() == file then return true end
  end
  return false
end

-- Whether the FX at fx is Knobcellar. REAPER's identifier of the plug-in
-- decides where it gives one: "fx_ident" for a VST3 is the bundle's path,
-- "<", REAPER's number for the plug-in, "{" and the class ID; for an Audio
-- Unit "au_ids" gives its codes (REAPER 7.63 and later) and "fx_ident" its
-- component name, "Company: Name". Only when none of them says, the browser
-- name "Knobcellar (Knobcellar)" after the type prefix.
local function is_knobcellar(track, fx)
  local format = build_format(config(track, fx, "fx_type") or "")

  if format == "VST3" then
    local ident = config(track, fx, "fx_ident")
    if ident then
      local path, rest = ident:match("^([^<]*)(.*)$")
      local class_id = rest:match("{(%x+)")
      if class_id and #class_id >= 32 then return class_id:sub(1, 32):upper() == VST3_CLASS_ID end
      if path ~= "" then return bundle_in(path, VST3_FILE) end
    end
  elseif format == "AU" then
    local codes = config(track, fx, "au_ids")
    if codes then
      -- Three whole numbers (decimal or 0x hexadecimal), or four-character codes.
      local found = {}
      for token in codes:gmatch("[^%s,;]+") do
        local number = math.tointeger(tonumber(token)) or (#token == 4 and four_char_code(token)) or nil
        found[#found + 1] = number and number & 0xFFFFFFFF or false
      end
      if #found == 3 then
        return found[1] == AU_CODES[1] and found[2] == AU_CODES[2] and found[3] == AU_CODES[3]
      end
    end
    -- "Company: Name", as the Audio Unit registers itself, or a path to its
    -- bundle; another form is not read as an answer.
    local ident = config(track, fx, "fx_ident")
    if ident and ident:find("[/\\]") then return bundle_in(ident, AU_FILE) end
    if ident and ident:match("^[^:]+: .+$") then
      return ident == AU_COMPONENT_NAME
    end
  end

  local bare = plugin_name(track, fx):gsub("^[%w]+:%s*", "", 1)
  return bare == BROWSER_NAME
end

-------------------------------------------------------------------------------
-- The order check

-- What REAPER's parameter identifiers establish about this build's order at
-- the probed places: "verified" when every probe names the parameter ID that
-- the order puts there, "unverifiable" when some name no parameter ID at all
-- (then how many did is said), or nil and why the instance is refused when
-- one names the ID of another parameter.
local function check_order(where, track, fx, format, order)
  if not reaper.TrackFX_GetParamIdent then
    return "unverifiable", "this REAPER has no TrackFX_GetParamIdent"
  end
  local by_id = numbers_by_id()
  local confirmed = 0
  for _, number in ipairs(ORDER_PROBES) do
    local ok, ident = reaper.TrackFX_GetParamIdent(track, fx, order[number], "")
    if ok and ident then
      local matches, other = false, nil
      for digits in tostring(ident):gmatch("%d+") do
        local found = by_id[tonumber(digits)]
        if found == number then matches = true elseif found then other = other or found end
      end
      if other and not matches then
        return nil, ("Knobcellar in %s (%s) lists its parameters in another order than this module expects: REAPER's "
          .. "parameter %d should be parameter number %d (ID %d), but REAPER reports %q there, the ID of parameter "
          .. "number %d. The module refuses it rather than write to the wrong parameters; update the module or "
          .. "the plug-in."):format(where, FORMAT_NAMES[format], order[number], number,
            knobcellar.audio_unit_id(identifier(number)), ident, other)
      end
      if matches then confirmed = confirmed + 1 end
    end
  end
  if confirmed == #ORDER_PROBES then return "verified" end
  return "unverifiable", ("REAPER's parameter identifiers named the expected parameter ID at %d of %d probed places "
    .. "and no other"):format(confirmed, #ORDER_PROBES)
end

-------------------------------------------------------------------------------
-------------------------------------------------------------------------------
-- Finding the instance

-- What the handle needs to know of the Knobcellar at fx (path: where it is),
-- or nil and why it cannot be used.
local function describe(chain, track, fx, path)
  local where = chain.place(path)
  if reaper.TrackFX_GetOffline(track, fx) then
    return nil, ("Knobcellar in %s is offline."):format(where)
  end

  local fx_type = config(track, fx, "fx_type")
  local format = fx_type and build_format(fx_type)
  if not format then
    return nil, ("Knobcellar in %s is a %q plug-in; this module knows the VST3 and Audio Unit builds.")
      :format(where, fx_type or "unknown")
  end

  -- At least the 2,048: the VST3 wrapper and REAPER list their own after them.
  local count = reaper.TrackFX_GetNumParams(track, fx)
  if count < knobcellar.NUM_PARAMETERS then
    return nil, ("Knobcellar in %s shows %d parameters, not %d: an older build?")
      :format(where, count, knobcellar.NUM_PARAMETERS)
  end

  local order = order_for(format)
  local checked, detail = check_order(where, track, fx, format, order)
  if not checked then return nil, detail end

  local note
  if checked == "unverifiable" then
    note = ("The parameter order of Knobcellar in %s (%s) could not be verified on this REAPER: %s. It is used in "
      .. "the order this module expects."):format(where, FORMAT_NAMES[format], detail)
  end
  return { fx = fx, path = path, guid = reaper.TrackFX_GetFXGUID(track, fx), format = format, order = order,
           order_check = checked, order_note = note }
end

-- Every Knobcellar in the chain, inside containers too, in chain order:
-- { index = its place among them, fx, path, guid, name = the user's rename
-- or nil, usable = its description or nil, why = why it cannot be used };
-- and whether a container could not be searched. REAPER's "renamed_name"
-- is the instance's name as the user gave it ("" when not renamed).
local function knobcellars(chain, track)
  local found = {}
  local _, unsearched = walk(chain, track, function(fx, path)
    if is_knobcellar(track, fx) then
      local usable, why = describe(chain, track, fx, path)
      found[#found + 1] = { index = #found + 1, fx = fx, path = path, guid = reaper.TrackFX_GetFXGUID(track, fx),
                            name = config(track, fx, "renamed_name"), usable = usable, why = why }
    end
  end)
  return found, unsearched
end

-- A Knobcellar as find lists it: "2: monitoring FX slot 2, {GUID}, named "Scenes"".
local function listed(chain, candidate)
  return ("%d: %s, %s%s%s"):format(candidate.index, chain.place(candidate.path), tostring(candidate.guid),
    candidate.name and (", named %q"):format(candidate.name) or "", candidate.usable and "" or " (" .. candidate.why .. ")")
end

local function list_of(chain, candidates)
  local lines = {}
  for i, candidate in ipairs(candidates) do lines[i] = listed(chain, candidate) end
  return table.concat(lines, "; ")
end

-- The Knobcellars that the options guid, name and index pick, and what was
-- asked, or nil when they pick nothing.
local function picked(candidates, options)
  local asked, matches = {}, {}
  if options.guid then asked[#asked + 1] = ("FX GUID %s"):format(options.guid) end
  if options.name then asked[#asked + 1] = ("the name %q"):format(options.name) end
  if options.index then asked[#asked + 1] = ("place %d among them"):format(options.index) end
  if #asked == 0 then return nil end
  for _, candidate in ipairs(candidates) do
    if (not options.guid or tostring(candidate.guid):upper() == options.guid:upper())
      and (not options.name or candidate.name == options.name)
      and (not options.index or candidate.index == options.index) then
      matches[#matches + 1] = candidate
    end
  end
  return matches, table.concat(asked, " and ")
end

-- The GUIDs of the chain's top level, in chain order (false where REAPER
-- gives none, so that the places stay right).
local function chain_guids(chain, track)
  local guids = {}
  for slot = 0, chain.count(track) - 1 do
    guids[slot + 1] = reaper.TrackFX_GetFXGUID(track, chain.fx(slot)) or false
  end
  return guids
end

-- Adds Knobcellar at the top of the chain and returns its FX index and path,
-- or nil and why not. Whatever an add put into the chain is told apart by
-- GUID (the position TrackFX_AddByName returns is not relied on), and
-- whatever is not Knobcellar is removed again, so that repeated calls leave
-- the chain as it was.
local function add_instance(chain, track)
  local removed = {}
  for _, query in ipairs(ADD_QUERIES) do
    local before = {}
    for _, guid in ipairs(chain_guids(chain, track)) do before[guid] = true end

    reaper.TrackFX_AddByName(track, query, chain.rec, -1000) -- -1000: first in the chain

    local kept
    for _, guid in ipairs(chain_guids(chain, track)) do
      if guid and not before[guid] then
        local fx = fx_with_guid(chain, track, guid)
        local name = plugin_name(track, fx)
        if not kept and is_knobcellar(track, fx) then
          kept = guid
        else
          reaper.TrackFX_Delete(track, fx)
          if fx_with_guid(chain, track, guid) then
            return nil, ("REAPER added %q to the %s when asked for %q; it is not Knobcellar "
              .. "and could not be removed: remove it by hand."):format(name, chain.label, query)
          end
          removed[#removed + 1] = ("%q for %q"):format(name, query)
        end
      end
    end
    if kept then return fx_with_guid(chain, track, kept) end
  end

  local message = ("Knobcellar is not installed: REAPER could not add it to the %s (asked for "):format(chain.label)
    .. table.concat(ADD_QUERIES, ", then ") .. "). Install the plug-in and rescan plug-ins in REAPER's preferences."
  if #removed == 1 then
    message = message .. " REAPER added " .. removed[1] .. ", which is not Knobcellar; it was removed again."
  elseif #removed > 1 then
    message = message .. " REAPER added " .. table.concat(removed, " and ")
      .. ", which are not Knobcellar; they were removed again."
  end
  return nil, message
end

-------------------------------------------------------------------------------
-- Checking what a script passes

-- A value as a message shows it: with its type, so that the string "0.5"
-- does not read like the number 0.5.
local function shown(value)
  if type(value) == "string" then return ("%q (a string)"):format(value) end
  if value ~= value then return "nan (not a number)" end
  local kind = math.type(value) or type(value)
  return ("%s (%s %s)"):format(tostring(value), kind == "integer" and "an" or "a", kind)
end

local function check_number(number)
  local whole = type(number) == "number" and math.tointeger(number)
  if not whole or whole < 1 or whole > knobcellar.NUM_PARAMETERS then
    error(("parameter number must be a whole number from 1 to %d, got %s")
      :format(knobcellar.NUM_PARAMETERS, shown(number)), 3)
  end
  return whole
end

local function check_value(value)
  if type(value) ~= "number" or value ~= value then
    error("value must be a number from 0 to 1, got " .. shown(value), 3)
  end
  return math.min(math.max(value + 0.0, 0.0), 1.0)
end

local function check_name(name)
  if type(name) ~= "string" then
    error("parameter name must be a string, got " .. shown(name), 3)
  end
  return name
end

-- A parameter number, or a name (resolved later against the instance).
local function check_key(key)
  if type(key) == "string" then return key end
  return check_number(key)
end


-- The options of a write: touch (end the edit, as a touched control does, so
-- that touch and latch automation record it), undo (the description of an
-- undo point for the whole write, in the track's project; none for the
-- monitoring chain, which belongs to no project and which REAPER's undo does
-- not cover) and
-- prevent_refresh (no UI redraw until the write is done).
local WRITE_OPTIONS = { touch = "boolean", undo = "string", prevent_refresh = "boolean" }

local function check_options(options, chain, level)
  if options == nil then return {} end
  if type(options) ~= "table" then
    error("write options must be a table such as {undo = \"Set scene\"}, got " .. shown(options), level + 1)
  end
  for key, value in pairs(options) do
    if not WRITE_OPTIONS[key] then
      error(("unknown write option %s: the options are touch, undo and prevent_refresh"):format(shown(key)), level + 1)
    end
    if type(value) ~= WRITE_OPTIONS[key] then
      error(("write option %s must be a %s, got %s"):format(key, WRITE_OPTIONS[key], shown(value)), level + 1)
    end
  end
  return options
end

-------------------------------------------------------------------------------
-- Values and names as the plug-in keeps them

local function f32(x)
  return (string.unpack("f", string.pack("f", x)))
end

local STEP = f32(0.000001)

-- The value the plug-in stores and reports for a value set: each parameter
-- is a 32-bit float on a grid of steps of 0.000001 (JUCE's
-- NormalisableRange<float> (0, 1, 0.000001) and snapToLegalValue, computed
-- as the plug-in computes it, in float arithmetic). So 7/2048 is stored as
-- 0.0034179999493062496, and 1.5 as 1.0.
local function rounded(value)
  local v = math.min(math.max(f32(value), 0.0), 1.0)
  v = f32(STEP * math.floor(f32(f32(v / STEP) + 0.5)))
  return math.min(math.max(v, 0.0), 1.0)
end

-- What rounded() answered for the values met lately. A script that polls
-- reads the same values again and again, and a table look-up costs a small
-- part of rounded()'s four string.pack round trips. Emptied when it holds
-- ROUNDED_KEPT values, so that its memory stays bounded; a value reads the
-- same from it as from rounded() (the tests compare them on the values the
-- plug-in's own parameter was checked with).
local ROUNDED_KEPT = 8192
-- get_all and changes look a value up here before they call stored(): a
-- function call per value would be most of their Lua time.
local rounded_seen, rounded_count = {}, 0

local function stored(value)
  local v = rounded_seen[value]
  if v then return v end
  v = rounded(value)
  if value == value then -- nan is no table key
    if rounded_count >= ROUNDED_KEPT then rounded_seen, rounded_count = {}, 0 end
    rounded_seen[value] = v
    rounded_count = rounded_count + 1
  end
  return v
end

function knobcellar.stored_value(value)
  if type(value) ~= "number" or value ~= value then
    error("value must be a number from 0 to 1, got " .. shown(value), 2)
  end
  return stored(value)
end

-- The longest name the plug-in gives a parameter, in characters.
knobcellar.MAX_NAME_LENGTH = 31

-- A name as the plug-in shows it: its first 31 characters (UTF-8 code
-- points, not bytes). A text that is not UTF-8 is left as it is.
local function as_shown(name)
  local cut = utf8.len(name) and utf8.offset(name, knobcellar.MAX_NAME_LENGTH + 1)
  if cut and cut <= #name then return name:sub(1, cut - 1) end
  return name
end

-------------------------------------------------------------------------------
-- The handle

local Handle = {}
Handle.__index = Handle

local function adopt(handle, instance)
  handle.fx = instance.fx
  handle.path = instance.path
  handle.guid = instance.guid
  handle.format = instance.format
  handle.order = instance.order
  handle.order_check = instance.order_check
  handle.order_note = instance.order_note
  handle.name_numbers = nil -- a new instance may carry other names
  handle.went_offline = false
end

-- Notes that REAPER re-created the instance (why: what happened), unless
-- the last non-zero value the handle wrote still reads back (one API call),
-- which a re-created instance cannot do: the plug-in keeps no state, so a
-- new instance starts with every parameter at 0.0. The next call that
-- answers a value says it once; h:reset_seen() until asked.
local function note_recreated(self, track, fx, why)
  local number, value = self.witness_number, self.witness_value
  if number and stored(reaper.TrackFX_GetParamNormalized(track, fx, self.order[number])) == value then return end
  self.witness_number, self.witness_value = nil, nil
  self.reset = ("Knobcellar in %s was re-created by REAPER (%s): its parameters are back at 0.0, as every new "
    .. "instance starts; the plug-in keeps no values of its own."):format(self.chain.place(self.path), why)
  self.reset_note = self.reset
end

-- The note a call answers after its value (the re-creation, once), joined
-- with another of the call's own.
local function noted(self, answer, other)
  local note = self.reset_note
  self.reset_note = nil
  if note and other then return answer, note .. " " .. other end
  return answer, note or other
end

-- Why the instance is not there, kept with what REAPER says of the open
-- projects (chain.state) so that the next calls answer it again at the cost
-- of asking that, until something changed.
local function lost(self, why)
  if self.chain.state then self.lost = { state = self.chain.state(), why = why } end
  return nil, why
end

local function same_state(a, b)
  if #a ~= #b then return false end
  for i = 1, #a do
    if a[i] ~= b[i] then return false end
  end
  return true
end

-- The track and the instance's FX index, or nil and why not; never raises.
-- In the steady state it costs three API calls: the track (GetMasterTrack,
-- or ValidatePtr2 for a track the script gave), TrackFX_GetFXGUID at the
-- index last used (the same GUID there is the same instance: REAPER gives
-- each FX instance its own) and TrackFX_GetOffline. It follows the instance
-- by its GUID when it moved in the chain or into a container, and never
-- takes another: when the GUID is not in the chain, the instance is gone.
-- An instance seen offline is checked again, and its names read again, once
-- it is back: REAPER re-creates the plug-in then, under the same GUID, and
-- the new one reads the name file afresh and starts at 0.0.
local function resolve(self)
  local batch = self.batch_state
  if batch then
    if batch.moved then return nil, batch.moved end
    return batch.track, self.fx
  end

  local chain = self.chain
  if self.lost then
    if same_state(self.lost.state, chain.state()) then return nil, self.lost.why end
    self.lost = nil
  end

  local track, why, recreated = chain.track()
  if not track then return lost(self, why) end

  local fx, path = self.fx, self.path
  if reaper.TrackFX_GetFXGUID(track, fx) ~= self.guid then
    if chain.confirm then
      local again
      track, why, again = chain.confirm(track)
      if not track then return lost(self, why) end
      recreated = recreated or again
    end
    fx, path = fx_with_guid(chain, track, self.guid)
    if not fx then
      return lost(self, ("Knobcellar is no longer in the %s."):format(chain.label) .. chain.note())
    end
  end

  self.fx, self.path = fx, path
  if reaper.TrackFX_GetOffline(track, fx) then
    self.went_offline = true
    return nil, ("Knobcellar in %s is offline."):format(chain.place(path)) .. chain.note()
  end
  if self.went_offline then
    local instance, problem = describe(chain, track, fx, path)
    if not instance then return nil, problem end
    adopt(self, instance)
    recreated = recreated or "set offline and online again"
  end
  if recreated then note_recreated(self, track, fx, recreated) end
  return track, self.fx
end

-- true when the instance can be used now, else false and why not. Costs
-- what finding the instance costs: three API calls in the steady state.
function Handle:available()
  local track, why = resolve(self)
  if not track then return false, why end
  return noted(self, true)
end

-- true and what happened when REAPER re-created the instance (its values
-- back at 0.0) since find or the last h:reset_seen(), else false; nil and
-- why not when the instance cannot be used. Costs what finding the
-- instance costs.
function Handle:reset_seen()
  local track, why = resolve(self)
  if not track then return nil, why end
  local reset = self.reset
  self.reset, self.reset_note = nil, nil
  if reset then return true, reset end
  return false
end

-- The track and the FX index of the instance (for REAPER's own calls), and
-- the track's project (nil for the monitoring chain); or nil and why not.
function Handle:address()
  local track, fx = resolve(self)
  if not track then return nil, fx end
  return track, fx, self.chain.project
end

-- Where the instance is, as messages say it ("track FX slot 2, container
-- item 1"), or nil and why not.
function Handle:where()
  local track, why = resolve(self)
  if not track then return nil, why end
  return noted(self, self.chain.place(self.path))
end

-- REAPER's 0-based parameter index of parameter number n in this instance's
-- format. No API call; not a parameter number.
function Handle:index(number)
  return self.order[check_number(number)]
end

-- Reads all names; keeps name -> lowest number, and in
-- handle.duplicate_names name -> the numbers of a name that more than one
-- parameter has (the by-name calls reach only the lowest of them).
local function read_names(handle, track, fx)
  local names, by_name, duplicates = {}, {}, {}
  for number = 1, knobcellar.NUM_PARAMETERS do
    local _, text = reaper.TrackFX_GetParamName(track, fx, handle.order[number], "")
    names[number] = text
    local first = by_name[text]
    if first == nil then
      by_name[text] = number
    else
      duplicates[text] = duplicates[text] or { first }
      table.insert(duplicates[text], number)
    end
  end
  handle.name_numbers, handle.duplicate_names = by_name, duplicates
  return names
end

local function numbers_text(numbers)
  local shown_numbers = {}
  for i, number in ipairs(numbers) do shown_numbers[i] = tostring(number) end
  return table.concat(shown_numbers, ", ")
end

-- What a by-name call says of a name that several parameters have, or nil.
local function duplicate_note(handle, name)
  local numbers = handle.duplicate_names and handle.duplicate_names[as_shown(name)]
  if not numbers then return nil end
  return ("%d parameters are named %q (numbers %s); the by-name calls use %d."):format(#numbers, as_shown(name),
    numbers_text(numbers), numbers[1])
end

-- The number of the first parameter (by number) named name as the plug-in
-- shows it (its first 31 characters), or nil and a message. The names are
-- read once per instance. An answer is checked against the name REAPER
-- shows now (one call), and all names are read again when it differs: an
-- instance re-created under the same GUID (set offline and online again)
-- reads the name file afresh.
local function number_named(handle, track, fx, name)
  local shown_name = as_shown(name)
  if not handle.name_numbers then read_names(handle, track, fx) end
  local number = handle.name_numbers[shown_name]
  if number then
    local _, now = reaper.TrackFX_GetParamName(track, fx, handle.order[number], "")
    if now ~= shown_name then
      read_names(handle, track, fx)
      number = handle.name_numbers[shown_name]
    end
  end
  if not number then return nil, ("Knobcellar has no parameter named %q."):format(name) end
  return number
end

-- The parameter number (1 to 2048) of the first parameter named name, or nil
-- and a message. Not REAPER's index: pass it to the handle's calls, or to
-- h:index() for REAPER's own. Costs 3 + 1 API calls, and 2,048 more the first
-- time for an instance.
function Handle:number_of(name)
  name = check_name(name)
  local track, fx = resolve(self)
  if not track then return nil, fx end
  local number, why = number_named(self, track, fx, name)
  if not number then return nil, why end
  return noted(self, number, duplicate_note(self, name))
end

-- The name of 1.0.x, kept for the scripts that use it: a parameter number,
-- not an index.
Handle.index_of_name = Handle.number_of

-- What the plug-in holds for the parameter at REAPER's index. REAPER reads a
-- VST3's value from JUCE's edit controller, which keeps the value as the host
-- set it; the plug-in itself holds it rounded.
local function read(track, fx, index)
  return stored(reaper.TrackFX_GetParamNormalized(track, fx, index))
end

-- The value of parameter number n, 0 to 1, as the plug-in stores it, or nil
-- and why not. 4 API calls (1 inside h:batch).
function Handle:get(number)
  number = check_number(number)
  local track, fx = resolve(self)
  if not track then return nil, fx end
  return noted(self, read(track, fx, self.order[number]))
end

-- All 2,048 values, by parameter number, as the plug-in stores them, or nil
-- and why not. 3 + 2,048 API calls; the Lua time of a raw loop over
-- TrackFX_GetParamNormalized and a little more (benchmarks/).
function Handle:get_all()
  local track, fx = resolve(self)
  if not track then return nil, fx end
  local get, order, values = reaper.TrackFX_GetParamNormalized, self.order, {}
  for number = 1, knobcellar.NUM_PARAMETERS do
    local value = get(track, fx, order[number])
    values[number] = rounded_seen[value] or stored(value)
  end
  return noted(self, values)
end

-- Where a write goes: as resolve, but inside a batch the instance's GUID is
-- checked first (one call), so that nothing is written to another FX after
-- the batch's function moved the instance.
local function write_address(self)
  local batch = self.batch_state
  if not batch then return resolve(self) end
  if batch.moved then return nil, batch.moved end
  if reaper.TrackFX_GetFXGUID(batch.track, self.fx) ~= self.guid then
    batch.moved = ("Knobcellar is no longer at %s: the function given to h:batch moved it (or the FX before it). "
      .. "Nothing more was written in this batch."):format(self.chain.place(self.path))
    return nil, batch.moved
  end
  return batch.track, self.fx
end

-- Runs writes() inside what the options ask for: an undo point in the
-- track's project (found just before, so the project is the track's now) and
-- no UI refresh until it is done, both closed again whatever writes() does
-- (an error inside is raised again as it was).
local function wrapped(self, options, writes)
  local project = self.chain.project
  local undo = options.undo and project -- monitoring FX belong to no project, and undo does not cover them
  if not undo and not options.prevent_refresh then return writes() end
  if options.prevent_refresh then reaper.PreventUIRefresh(1) end
  if undo then reaper.Undo_BeginBlock2(project) end
  local results = table.pack(pcall(writes))
  if undo then reaper.Undo_EndBlock2(project, options.undo, UNDO_STATE_FX) end
  if options.prevent_refresh then reaper.PreventUIRefresh(-1) end
  if not results[1] then error(results[2], 0) end
  return table.unpack(results, 2, results.n)
end

-- Sets parameter number n to value; with touch, ends the edit as a touched
-- control does. false when REAPER refused. The handle's h:changes() takes
-- the value as seen (a script's own write is no change to report), and the
-- last non-zero value written is what tells a re-created instance.
local function write(self, track, fx, number, value, touch)
  local index = self.order[number]
  if not reaper.TrackFX_SetParamNormalized(track, fx, index, value) then return false end
  if touch or (self.batch_state and self.batch_state.touch) then reaper.TrackFX_EndParamEdit(track, fx, index) end
  local kept = stored(value)
  if self.seen then self.seen[number] = kept end
  if kept ~= 0.0 then self.witness_number, self.witness_value = number, kept end
  return true
end

-- Writes value to parameter number n with the options: the value as stored,
-- or nil and why not. what names the parameter in the message.
local function set_one(self, track, fx, number, value, options, what)
  return wrapped(self, options, function()
    if not write(self, track, fx, number, value, options.touch) then
      return nil, ("REAPER did not set parameter %s of Knobcellar in %s."):format(what, self.chain.place(self.path))
    end
    return noted(self, stored(value))
  end)
end

-- Sets parameter number n to value, clamped to 0..1: the value as the plug-in
-- stores it (knobcellar.stored_value), or nil and why not. options: touch,
-- undo, prevent_refresh. 4 API calls (2 inside h:batch), 1 more with touch,
-- 2 more with undo, 2 more with prevent_refresh.
function Handle:set(number, value, options)
  number, value = check_number(number), check_value(value)
  options = check_options(options, self.chain, 2)
  local track, fx = write_address(self)
  if not track then return nil, fx end
  return set_one(self, track, fx, number, value, options, "number " .. number)
end

-- The name of parameter number n, or nil and why not. 4 API calls (1 inside
-- h:batch).
function Handle:name(number)
  number = check_number(number)
  local track, fx = resolve(self)
  if not track then return nil, fx end
  local _, name = reaper.TrackFX_GetParamName(track, fx, self.order[number], "")
  return noted(self, name)
end

function Handle:get_by_name(name)
  name = check_name(name)
  local track, fx = resolve(self)
  if not track then return nil, fx end
  local number, why = number_named(self, track, fx, name)
  if not number then return nil, why end
  return noted(self, read(track, fx, self.order[number]), duplicate_note(self, name))
end

function Handle:set_by_name(name, value, options)
  name, value = check_name(name), check_value(value)
  options = check_options(options, self.chain, 2)
  local track, fx = write_address(self)
  if not track then return nil, fx end
  local number, why = number_named(self, track, fx, name)
  if not number then return nil, why end
  return set_one(self, track, fx, number, value, options, ("%q"):format(name))
end

-------------------------------------------------------------------------------
-- Bulk calls: the instance found once per call

-- The parameter numbers of keys (numbers, or names), or nil and a message.
local function numbers_of(handle, track, fx, keys)
  local numbers = {}
  for i, key in ipairs(keys) do
    if type(key) == "string" then
      local number, why = number_named(handle, track, fx, key)
      if not number then return nil, why end
      numbers[i] = number
    else
      numbers[i] = key
    end
  end
  return numbers
end

-- The entries 1..n of a list, or an error when it has holes or other keys.
local function list_entries(list, call)
  local last, count = 0, 0
  for key in pairs(list) do
    if math.type(key) ~= "integer" or key < 1 then
      error(("%s takes a list of parameter numbers or names; it has the key %s"):format(call, shown(key)), 3)
    end
    last, count = math.max(last, key), count + 1
  end
  if count ~= last then
    for i = 1, last do
      if list[i] == nil then
        error(("%s takes a list without holes: entry %d of %d is nil"):format(call, i, last), 3)
      end
    end
  end
  return last
end

-- The values of the parameters in list (numbers or names, mixed), in the
-- list's order, or nil and why not (nothing read). 3 + #list API calls, and
-- one more for each name (2,048 more the first time for an instance).
function Handle:get_many(list)
  if type(list) ~= "table" then error("get_many takes a list of parameter numbers or names, got " .. shown(list), 2) end
  local keys = {}
  for i = 1, list_entries(list, "get_many") do keys[i] = check_key(list[i]) end
  local track, fx = resolve(self)
  if not track then return nil, fx end
  local numbers, why = numbers_of(self, track, fx, keys)
  if not numbers then return nil, why end
  local values = {}
  for i, number in ipairs(numbers) do values[i] = read(track, fx, self.order[number]) end
  return noted(self, values)
end

-- Sets the parameters in values (a table of parameter number or name ->
-- value, clamped to 0..1): true, or nil and why not. Every key and value is
-- checked, and every name looked up, before the first write: an unknown name,
-- or a parameter given twice (by its number and a name, or by two names),
-- writes nothing. 3 + (number of entries) API calls, and one more for each
-- name (2,048 more the first time for an instance); options as for h:set.
function Handle:set_many(values, options)
  if type(values) ~= "table" then
    error("set_many takes a table of parameter number or name -> value, got " .. shown(values), 2)
  end
  local keys, checked = {}, {}
  for key, value in pairs(values) do
    keys[#keys + 1] = check_key(key)
    checked[#keys] = check_value(value)
  end
  options = check_options(options, self.chain, 2)
  local track, fx = write_address(self)
  if not track then return nil, fx end
  local numbers, why = numbers_of(self, track, fx, keys)
  if not numbers then return nil, why end
  local given = {}
  for i, number in ipairs(numbers) do
    if given[number] then
      local first, second = keys[given[number]], keys[i]
      if type(first) ~= "string" then first, second = second, first end
      return nil, ("Parameter number %d is given twice: as %s and as %s. Nothing was written.")
        :format(number, type(first) == "string" and ("%q"):format(first) or first,
                type(second) == "string" and ("%q"):format(second) or second)
    end
    given[number] = i
  end
  return wrapped(self, options, function()
    local refused = 0
    for i, number in ipairs(numbers) do
      if not write(self, track, fx, number, checked[i], options.touch) then refused = refused + 1 end
    end
    if refused > 0 then
      return nil, ("REAPER did not set %d of %d parameters of Knobcellar in %s."):format(refused, #numbers,
        self.chain.place(self.path))
    end
    return noted(self, true)
  end)
end

-- All 2,048 names, by parameter number, or nil and why not. 3 + 2,048 API
-- calls; the names are kept for h:number_of and the by-name calls.
function Handle:names()
  local track, fx = resolve(self)
  if not track then return nil, fx end
  local names = read_names(self, track, fx)
  local shared = {}
  for name, numbers in pairs(self.duplicate_names) do
    shared[#shared + 1] = ("%q (%s)"):format(name, numbers_text(numbers))
  end
  table.sort(shared)
  return noted(self, names, #shared > 0 and ("Names that more than one parameter has: %s. The by-name calls use "
    .. "the lowest number."):format(table.concat(shared, ", ")) or nil)
end

-- The parameters whose value differs from what the previous h:changes() on
-- this handle saw: a table of parameter number -> value (the first call
-- gives every parameter). With a list of parameter numbers, only those are
-- read and remembered. Or nil and why not (nothing remembered). 3 + 2,048 API
-- calls, or 3 + #list.
function Handle:changes(list)
  local numbers = {}
  if list == nil then
    for number = 1, knobcellar.NUM_PARAMETERS do numbers[number] = number end
  elseif type(list) == "table" then
    for i = 1, list_entries(list, "changes") do numbers[i] = check_number(list[i]) end
  else
    error("changes takes nothing or a list of parameter numbers, got " .. shown(list), 2)
  end
  local track, fx = resolve(self)
  if not track then return nil, fx end
  self.seen = self.seen or {}
  local seen, order, get, changed = self.seen, self.order, reaper.TrackFX_GetParamNormalized, {}
  for _, number in ipairs(numbers) do
    local value = get(track, fx, order[number])
    value = rounded_seen[value] or stored(value)
    if seen[number] ~= value then
      changed[number] = value
      seen[number] = value
    end
  end
  return noted(self, changed)
end

-- Runs fn(h) with the instance found once, and answers true and what fn
-- answers, or nil and why the batch failed: the instance could not be used
-- (fn is not run), or fn moved it in the chain (then nothing more was
-- written, and what fn read after that is not to be trusted). Inside it,
-- h:get and h:name cost one API call each, h:set two (the instance's GUID is
-- checked before each write), the by-name calls one more, and the bulk calls
-- nothing for finding the instance (one GUID check for a write); one more
-- call at the end checks the instance is still there. An error inside fn ends the batch and is raised
-- again with fn's own traceback. options as for h:set: touch applies to
-- every write inside, undo and prevent_refresh to the whole batch.
function Handle:batch(fn, options)
  if type(fn) ~= "function" then error("batch takes a function, got " .. shown(fn), 2) end
  options = check_options(options, self.chain, 2)
  if self.batch_state then
    return true, fn(self) -- already in a batch: its checks and options hold for this one
  end
  local track, fx = resolve(self)
  if not track then return nil, fx end
  local state = { track = track, touch = options.touch }
  local results = table.pack(wrapped(self, options, function()
    self.batch_state = state
    local answers = table.pack(xpcall(fn, debug.traceback, self))
    self.batch_state = nil
    if not answers[1] then error(answers[2], 0) end
    return table.unpack(answers, 2, answers.n)
  end))
  if not state.moved and reaper.TrackFX_GetFXGUID(track, fx) ~= self.guid then
    state.moved = ("Knobcellar is no longer at %s: the function given to h:batch moved it (or the FX before it); "
      .. "what it read after that may come from another FX."):format(self.chain.place(self.path))
  end
  if state.moved then return nil, state.moved end
  return true, table.unpack(results, 1, results.n)
end

-------------------------------------------------------------------------------
-- Entry point

-- The options of find: where to look (track = a track, or the monitoring
-- chain, the default; monitoring = true says so), insert, and which of
-- several Knobcellars to take (guid, name, index).
local FIND_OPTIONS = { track = "track", monitoring = "boolean", insert = "boolean", guid = "string", name = "string",
                       index = "integer" }

local function check_find_options(options)
  if options == nil then return {} end
  if type(options) ~= "table" then
    error("knobcellar.find takes a table of options, such as {monitoring = true, insert = true}, got " .. shown(options), 3)
  end
  for key, value in pairs(options) do
    local kind = FIND_OPTIONS[key]
    if not kind then
      error(("unknown find option %s: the options are track, monitoring, insert, guid, name and index"):format(shown(key)), 3)
    end
    -- REAPER hands tracks to Lua as pointers (userdata); a string, number or
    -- boolean there is a mistake, such as a track's name or number.
    local wrong
    if kind == "track" then
      wrong = type(value) ~= "userdata" and type(value) ~= "table"
    elseif kind == "integer" then
      wrong = math.type(value) ~= "integer" or value < 1
    else
      wrong = type(value) ~= kind
    end
    if wrong then
      local what = { track = "a track (a MediaTrack from reaper.GetTrack, GetSelectedTrack and the like)",
                     integer = "a whole number from 1", boolean = "true or false", string = "a string" }
      error(("find option %s must be %s, got %s"):format(key, what[kind], shown(value)), 3)
    end
  end
  if options.track ~= nil and options.monitoring then
    error("find takes track = a track or monitoring = true, not both", 3)
  end
  if options.insert and options.track == nil and not options.monitoring then
    -- Lua cannot tell {track = nil, insert = true} from {insert = true}: a
    -- track variable that is nil (GetSelectedTrack with no track selected)
    -- would add Knobcellar to the monitoring chain.
    error("find{insert = true} needs a place: track = a track, or monitoring = true (a track that is nil is no "
      .. "track)", 3)
  end
  if options.insert and (options.guid or options.name or options.index) then
    error("find{insert = true} adds a new Knobcellar: it takes no guid, name or index", 3)
  end
  return options
end

-- A handle bound to one Knobcellar in the monitoring FX chain, or with
-- {track = track} in that track's own FX chain (a track of any open project),
-- searching FX containers too (REAPER 7.06 and later): online, a VST3 or
-- Audio Unit build, its parameters where the module expects them. Without
-- guid, name or index it takes the first usable one; {guid = "{...}"} takes
-- the one with that FX GUID, {name = "..."} the one the user renamed so,
-- {index = n} the n-th Knobcellar of the chain. When there is something to
-- tell, a second value says it: that there are several Knobcellars (listed,
-- also in handle.candidates), which ones it passed over and why, where it is
-- when that is inside a container, and whether the parameter order could not
-- be verified (also in handle.passed_over and handle.order_note;
-- handle.order_check is "verified" or "unverifiable"). With
-- {monitoring = true, insert = true} or {track = track, insert = true}, adds
-- one at the top of the chain when there is no Knobcellar anywhere in it.
-- Returns nil and a message when there is none to be had, or when REAPER is
-- older than the module needs; raises for an unknown option or a value of
-- the wrong kind.
function knobcellar.find(options)
  options = check_find_options(options)

  local too_old = unsupported_reaper()
  if too_old then return nil, too_old end

  local chain
  if options.track ~= nil then
    local project = project_of(options.track)
    if not project then
      return nil, "knobcellar.find{track = ...} needs a track of an open project, got " .. tostring(options.track)
    end
    chain = track_chain(options.track, project)
  else
    chain = monitoring_chain()
  end

  local track, why = chain.track()
  if not track then return nil, why end
  local candidates, unsearched = knobcellars(chain, track)

  local instance, passed_over, notes = nil, {}, {}
  local matches, asked = picked(candidates, options)
  if matches then
    if #matches ~= 1 then
      local there = #candidates > 0 and (" The Knobcellars there: %s."):format(list_of(chain, candidates))
        or " There is none."
      if #matches == 0 then return nil, ("No Knobcellar in the %s has %s."):format(chain.label, asked) .. there end
      return nil, ("%d Knobcellars in the %s have %s; pick one with guid or index."):format(#matches, chain.label, asked)
        .. there
    end
    if not matches[1].usable then return nil, matches[1].why end
    instance = matches[1].usable
  else
    for _, candidate in ipairs(candidates) do
      if candidate.usable then
        instance = candidate.usable
        break
      end
      passed_over[#passed_over + 1] = candidate.why
    end
  end

  if #candidates == 0 and options.insert then
    if unsearched then
      return nil, ("Knobcellar was not added: the %s holds an FX container, which this REAPER does not let a "
        .. "script search (that needs REAPER 7.06 or later), and a Knobcellar inside it would then be one of "
        .. "two."):format(chain.label)
    end
    local fx, path = add_instance(chain, track)
    if not fx then return nil, path end
    local problem
    instance, problem = describe(chain, track, fx, path)
    if not instance then return nil, problem end
  end

  if not instance then
    if #passed_over > 0 then
      return nil, ("No usable Knobcellar in the %s: "):format(chain.label) .. table.concat(passed_over, " ")
    end
    local unsearched_note = unsearched
      and "An FX container there could not be searched: that needs REAPER 7.06 or later. " or ""
    if options.track == nil then
      return nil, "Knobcellar is not in the monitoring FX chain (View > Monitoring FX). " .. unsearched_note
        .. "Call knobcellar.find{monitoring = true, insert = true} to add it at the top of the chain."
    end
    return nil, "Knobcellar is not in the track's FX chain. " .. unsearched_note
      .. "Call knobcellar.find{track = track, insert = true} to add it at the top of the chain."
  end

  local handle = setmetatable({ chain = chain, track = options.track }, Handle)
  adopt(handle, instance)
  if #passed_over > 0 then
    handle.passed_over = "Passed over: " .. table.concat(passed_over, " ")
    notes[1] = handle.passed_over .. (" Using the Knobcellar in %s."):format(chain.place(instance.path))
  elseif #instance.path > 1 then
    notes[1] = ("Knobcellar is inside an FX container: %s."):format(chain.place(instance.path))
  end
  if #candidates > 1 and not matches then
    handle.candidates = candidates
    notes[#notes + 1] = ("%d Knobcellars in the %s: %s. Using number %d; pick another with find{guid = ...}, "
      .. "{name = ...} or {index = ...}."):format(#candidates, chain.label, list_of(chain, candidates),
        (function() for _, c in ipairs(candidates) do if c.usable == instance then return c.index end end end)())
  end
  notes[#notes + 1] = handle.order_note
  if #notes > 0 then return handle, table.concat(notes, " ") end
  return handle
end

return knobcellar
