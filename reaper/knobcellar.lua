-- @description Knobcellar: the plug-in's 2,048 named parameters for Lua scripts
-- @version 1.0.1
-- @author Knobcellar
-- @about
--   # Knobcellar for ReaScript
--
--   A Lua library for scripts that use the Knobcellar plug-in, a store of
--   2,048 named parameters in REAPER's monitoring FX chain. It finds the
--   plug-in (or adds it), maps parameter numbers 1 to 2,048 to REAPER's
--   parameter indexes for the VST3 and the Audio Unit build, and reads and
--   writes the parameters by number or by the names of the plug-in's name
--   file.
--
--   It is a library, not an action: a script loads it with `require` from
--   its own folder. "Knobcellar - Example.lua", installed beside it, is an
--   action that shows how.
--
--   Needs REAPER 6.37 or later and the Knobcellar plug-in (VST3 or Audio
--   Unit). A Knobcellar inside an FX container is not found.
-- @changelog
--   Finds the right instance: the first Knobcellar in the monitoring chain
--   that is online and of a build it knows, passing over others with a
--   message that says why; recognises Knobcellar by REAPER's identifier of
--   the plug-in (VST3 class, Audio Unit codes) where REAPER gives it, so a
--   renamed Knobcellar is found and a look-alike is not; adds it by its
--   exact name before the prefixed one; reads the names again after the
--   instance went offline and online; checks the parameter order against
--   the identifiers REAPER reports before writing.
-- @provides
--   [nomain] .
--   [main] Knobcellar - Example.lua

-- Knobcellar for ReaScript (Lua 5.3 or later, REAPER 6.37 or later): finds
-- the Knobcellar instance in REAPER's monitoring FX chain and reads and writes
-- its 2,048 parameters by parameter number (1 to 2,048) or by name. Needs
-- nothing but REAPER's own `reaper` table.
--
--   -- knobcellar.lua is in this script's folder.
--   local here = debug.getinfo(1, "S").source:match("^@?(.*[/\\])") or ""
--   package.path = here .. "?.lua;" .. package.path
--   local knobcellar = require("knobcellar")
--
--   local store = assert(knobcellar.find{insert = true})
--   store:set(7, 0.25)
--   reaper.ShowConsoleMsg(store:name(7) .. " = " .. store:get(7) .. "\n")
--
-- Monitoring FX live on the master track under FX indexes 0x1000000 + slot;
-- only the top level of that chain is searched, not FX containers. REAPER
-- numbers a plug-in's parameters the way its format lists them: the VST3
-- build lists them by parameter number, the Audio Unit build in ascending
-- order of their Audio Unit parameter IDs, so parameter number 11 is REAPER's
-- parameter 910 there. After them come the VST3 wrapper's Bypass and REAPER's
-- own controls (Bypass, Wet, Delta); nothing here counts on how many there
-- are. The handle hides all of that.

local knobcellar = {}

knobcellar.VERSION = "1.0.1"
knobcellar.NUM_PARAMETERS = 2048
knobcellar.MONITORING_FX = 0x1000000

-- TrackFX_GetNamedConfigParm's "fx_type", "fx_name" and "fx_ident" and
-- TrackFX_GetParamIdent arrived in REAPER 6.37.
knobcellar.MINIMUM_REAPER = "6.37"

-- The plug-in's name and company, and the names REAPER's FX browser gives
-- its two builds.
local PLUGIN_NAME = "Knobcellar"
local BROWSER_NAME = "Knobcellar (Knobcellar)"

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
-- Finding the instance

local function master()
  return reaper.GetMasterTrack(0)
end

local function monitoring_fx(slot)
  return knobcellar.MONITORING_FX + slot
end

local function slot_text(fx)
  return ("monitoring FX slot %d"):format(fx - knobcellar.MONITORING_FX + 1)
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

-- Whether the FX at fx is Knobcellar. REAPER's identifier of the plug-in
-- decides where it gives one: "fx_ident" for a VST3 is the bundle's path,
-- "<", REAPER's number for the plug-in, "{" and the class ID; "au_ids" gives
-- an Audio Unit's codes. Otherwise, the browser name "Knobcellar
-- (Knobcellar)" after the type prefix.
local function is_knobcellar(track, fx)
  local format = build_format(config(track, fx, "fx_type") or "")

  if format == "VST3" then
    local ident = config(track, fx, "fx_ident")
    if ident then
      local path, rest = ident:match("^([^<]*)(.*)$")
      local class_id = rest:match("{(%x+)")
      if class_id and #class_id >= 32 then return class_id:sub(1, 32):upper() == VST3_CLASS_ID end
      if path ~= "" then
        -- The bundle, or a file inside it.
        for part in path:gmatch("[^/\\]+") do
          if part:lower() == VST3_FILE then return true end
        end
        return false
      end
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
  end

  local bare = plugin_name(track, fx):gsub("^[%w]+:%s*", "", 1)
  return bare == BROWSER_NAME
end

-- nil when REAPER reports the parameter identifiers that this build's order
-- puts at the probed places, else why not. An identifier that names none of
-- Knobcellar's parameter IDs tells nothing and is let through.
local function order_problem(track, fx, format, order)
  if not reaper.TrackFX_GetParamIdent then return nil end
  local by_id = numbers_by_id()
  for _, number in ipairs(ORDER_PROBES) do
    local ok, ident = reaper.TrackFX_GetParamIdent(track, fx, order[number], "")
    if ok and ident then
      local matches, other = false, nil
      for digits in tostring(ident):gmatch("%d+") do
        local found = by_id[tonumber(digits)]
        if found == number then matches = true elseif found then other = other or found end
      end
      if other and not matches then
        return ("Knobcellar in %s (%s) lists its parameters in another order than this module expects: REAPER's "
          .. "parameter %d should be parameter number %d (ID %d), but REAPER reports %q there, the ID of parameter "
          .. "number %d. The module refuses it rather than write to the wrong parameters; update the module or "
          .. "the plug-in."):format(slot_text(fx), FORMAT_NAMES[format], order[number], number,
            knobcellar.audio_unit_id(identifier(number)), ident, other)
      end
    end
  end
  return nil
end

-- What the handle needs to know of the Knobcellar at fx, or nil and why it
-- cannot be used.
local function describe(track, fx)
  if reaper.TrackFX_GetOffline(track, fx) then
    return nil, ("Knobcellar in %s is offline."):format(slot_text(fx))
  end

  local fx_type = config(track, fx, "fx_type")
  local format = fx_type and build_format(fx_type)
  if not format then
    return nil, ("Knobcellar in %s is a %q plug-in; this module knows the VST3 and Audio Unit builds.")
      :format(slot_text(fx), fx_type or "unknown")
  end

  -- At least the 2,048: the VST3 wrapper and REAPER list their own after them.
  local count = reaper.TrackFX_GetNumParams(track, fx)
  if count < knobcellar.NUM_PARAMETERS then
    return nil, ("Knobcellar in %s shows %d parameters, not %d: an older build?")
      :format(slot_text(fx), count, knobcellar.NUM_PARAMETERS)
  end

  local order = order_for(format)
  local problem = order_problem(track, fx, format, order)
  if problem then return nil, problem end

  return { fx = fx, guid = reaper.TrackFX_GetFXGUID(track, fx), format = format, order = order }
end

-- The first usable Knobcellar in the monitoring chain's top level (FX inside
-- a container are not searched): its description, or nil; and the reasons
-- the Knobcellars before it (or all of them) were passed over.
local function first_usable(track)
  local passed_over = {}
  for slot = 0, reaper.TrackFX_GetRecCount(track) - 1 do
    local fx = monitoring_fx(slot)
    if is_knobcellar(track, fx) then
      local instance, why = describe(track, fx)
      if instance then return instance, passed_over end
      passed_over[#passed_over + 1] = why
    end
  end
  return nil, passed_over
end

-- The GUIDs of the monitoring chain's FX, in chain order (false where REAPER
-- gives none, so that the places stay right).
local function chain_guids(track)
  local guids = {}
  for slot = 0, reaper.TrackFX_GetRecCount(track) - 1 do
    guids[slot + 1] = reaper.TrackFX_GetFXGUID(track, monitoring_fx(slot)) or false
  end
  return guids
end

-- The FX index of the monitoring FX with this GUID, or nil.
local function fx_with_guid(track, guid)
  for slot, candidate in ipairs(chain_guids(track)) do
    if candidate == guid then return monitoring_fx(slot - 1) end
  end
  return nil
end

-- Adds Knobcellar at the top of the monitoring chain and returns its FX index,
-- or nil and why not. Whatever an add put into the chain is told apart by GUID
-- (the position TrackFX_AddByName returns is not relied on), and whatever is
-- not Knobcellar is removed again, so that repeated calls leave the chain as
-- it was.
local function add_instance(track)
  local removed = {}
  for _, query in ipairs(ADD_QUERIES) do
    local before = {}
    for _, guid in ipairs(chain_guids(track)) do before[guid] = true end

    reaper.TrackFX_AddByName(track, query, true, -1000) -- -1000: first in the chain

    local kept
    for _, guid in ipairs(chain_guids(track)) do
      if guid and not before[guid] then
        local fx = fx_with_guid(track, guid)
        local name = plugin_name(track, fx)
        if not kept and is_knobcellar(track, fx) then
          kept = guid
        else
          reaper.TrackFX_Delete(track, fx)
          if fx_with_guid(track, guid) then
            return nil, ("REAPER added %q to the monitoring FX chain when asked for %q; it is not Knobcellar "
              .. "and could not be removed: remove it by hand."):format(name, query)
          end
          removed[#removed + 1] = ("%q for %q"):format(name, query)
        end
      end
    end
    if kept then return fx_with_guid(track, kept) end
  end

  local message = "Knobcellar is not installed: REAPER could not add it to the monitoring FX chain (asked for "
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
-- The handle

local Handle = {}
Handle.__index = Handle

local function adopt(handle, instance)
  handle.fx = instance.fx
  handle.guid = instance.guid
  handle.format = instance.format
  handle.order = instance.order
  handle.names = nil -- a new instance may carry other names
  handle.went_offline = false
end

-- The master track and the instance's FX index, following the instance when
-- it moves in the chain and taking the first usable Knobcellar when it was
-- replaced. An instance seen offline is checked again, and its names read
-- again, once it is back: REAPER re-creates the plug-in then, under the same
-- GUID, and the new one reads the name file afresh.
function Handle:address()
  local track = master()
  local fx = self.guid and reaper.TrackFX_GetFXGUID(track, self.fx) == self.guid and self.fx
    or self.guid and fx_with_guid(track, self.guid)

  if not fx then
    local instance, passed_over = first_usable(track)
    if not instance then
      if #passed_over > 0 then error(table.concat(passed_over, " "), 3) end
      error("Knobcellar is no longer in the monitoring FX chain.", 3)
    end
    adopt(self, instance)
    return track, self.fx
  end

  self.fx = fx
  if reaper.TrackFX_GetOffline(track, fx) then
    self.went_offline = true
    error(("Knobcellar in %s is offline."):format(slot_text(fx)), 3)
  end
  if self.went_offline then
    local instance, why = describe(track, fx)
    if not instance then error(why, 3) end
    adopt(self, instance)
  end
  return track, self.fx
end

local function check_number(number)
  local whole = type(number) == "number" and math.tointeger(number)
  if not whole or whole < 1 or whole > knobcellar.NUM_PARAMETERS then
    error(("parameter number must be a whole number from 1 to %d, got %s")
      :format(knobcellar.NUM_PARAMETERS, tostring(number)), 3)
  end
  return whole
end

local function check_value(value)
  if type(value) ~= "number" or value ~= value then
    error("value must be a number from 0 to 1, got " .. tostring(value), 3)
  end
  return math.min(math.max(value + 0.0, 0.0), 1.0)
end

local function check_name(name)
  if type(name) ~= "string" then
    error("parameter name must be a string, got " .. tostring(name), 3)
  end
  return name
end

-- REAPER's parameter index of parameter number n in this instance's format.
function Handle:index(number)
  return self.order[check_number(number)]
end

-- The value of parameter number n, 0 to 1.
function Handle:get(number)
  number = check_number(number)
  local track, fx = self:address()
  return reaper.TrackFX_GetParamNormalized(track, fx, self.order[number])
end

-- Sets parameter number n to value, clamped to 0..1. Returns REAPER's answer.
function Handle:set(number, value)
  number, value = check_number(number), check_value(value)
  local track, fx = self:address()
  return reaper.TrackFX_SetParamNormalized(track, fx, self.order[number], value)
end

-- The name of parameter number n.
function Handle:name(number)
  number = check_number(number)
  local track, fx = self:address()
  local _, name = reaper.TrackFX_GetParamName(track, fx, self.order[number], "")
  return name
end

local function read_names(handle, track, fx)
  local names = {}
  for number = knobcellar.NUM_PARAMETERS, 1, -1 do
    local _, text = reaper.TrackFX_GetParamName(track, fx, handle.order[number], "")
    names[text] = number
  end
  handle.names = names
end

-- The number of the first parameter (by number) named name, or nil. The names
-- are read once per instance. An answer is checked against the name REAPER
-- shows now (one call), and all names are read again when it differs: an
-- instance re-created under the same GUID (set offline and online again)
-- reads the name file afresh.
function Handle:index_of_name(name)
  name = check_name(name)
  local track, fx = self:address()
  if not self.names then read_names(self, track, fx) end

  local number = self.names[name]
  if number then
    local _, shown = reaper.TrackFX_GetParamName(track, fx, self.order[number], "")
    if shown ~= name then
      read_names(self, track, fx)
      number = self.names[name]
    end
  end
  return number
end

local function number_named(handle, name)
  local number = handle:index_of_name(name)
  if not number then
    error(("Knobcellar has no parameter named %q"):format(name), 3)
  end
  return number
end

function Handle:get_by_name(name)
  return self:get(number_named(self, check_name(name)))
end

function Handle:set_by_name(name, value)
  value = check_value(value)
  return self:set(number_named(self, check_name(name)), value)
end

-------------------------------------------------------------------------------
-- Entry point

-- A handle to the first usable Knobcellar in the monitoring FX chain (online,
-- a VST3 or Audio Unit build, its parameters where the module expects them),
-- and, when it passed over others to get there, a message that says which
-- and why. With {insert = true}, adds one at the top of the chain when there
-- is no Knobcellar at all. Returns nil and a message when there is none to
-- be had, or when REAPER is older than the module needs.
function knobcellar.find(options)
  options = options or {}
  if type(options) ~= "table" then
    error("knobcellar.find takes a table of options, such as {insert = true}", 2)
  end

  local too_old = unsupported_reaper()
  if too_old then return nil, too_old end

  local track = master()
  local instance, passed_over = first_usable(track)

  if not instance and #passed_over == 0 and options.insert then
    local fx, why = add_instance(track)
    if not fx then return nil, why end
    instance, why = describe(track, fx)
    if not instance then return nil, why end
  end

  if not instance then
    if #passed_over > 0 then
      return nil, "No usable Knobcellar in the monitoring FX chain: " .. table.concat(passed_over, " ")
    end
    return nil, "Knobcellar is not in the monitoring FX chain (View > Monitoring FX); "
      .. "one inside an FX container there is not found. "
      .. "Call knobcellar.find{insert = true} to add it at the top of the chain."
  end

  local handle = setmetatable({}, Handle)
  adopt(handle, instance)
  if #passed_over > 0 then
    handle.passed_over = "Passed over: " .. table.concat(passed_over, " ")
    return handle, handle.passed_over .. (" Using the Knobcellar in %s."):format(slot_text(instance.fx))
  end
  return handle
end

return knobcellar
