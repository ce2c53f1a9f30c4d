-- A stand-in for the part of REAPER's ReaScript API that reaper/
-- knobcellar.lua calls, written from REAPER's API documentation
-- (reaper_plugin_functions.h / reascripthelp.html):
--
-- * GetAppVersion() gives the version, "6.37" or "7.27/linux-x86_64" and the
--   like.
-- * GetMasterTrack(0) is the active project's master track.
-- * TrackFX_GetRecCount(master) counts the monitoring FX; they are addressed
--   with FX indexes 0x1000000 + slot. Plain indexes address the master
--   track's own FX chain, counted by TrackFX_GetCount.
-- * TrackFX_GetFXName gives the name the chain shows (the user's name for a
--   renamed instance); TrackFX_GetNamedConfigParm gives "fx_type" (the type
--   string), "fx_name" (the plug-in's name in the FX browser, which a rename
--   there changes) and "fx_ident" from REAPER 6.37 on, "au_ids" from 7.63 on,
--   and returns false for names it does not know. "fx_ident" of a VST3 is the
--   bundle's path, "<", REAPER's number for the plug-in, "{" and the class ID
--   (plugin.ident holds it; see the tests' knobcellar()); that of an Audio
--   Unit is its component name, "Company: Name"; "au_ids" is the Audio
--   Unit's type, subtype and manufacturer as three integers (plugin.au_ids).
-- * TrackFX_GetOffline tells whether an instance is offline. Setting one
--   online again re-creates the plug-in under the same GUID
--   (world:set_online): a new instance, all values 0, its names read afresh.
--   While it is offline only REAPER's own three parameters are listed.
-- * TrackFX_GetParamIdent (REAPER 6.37) gives an identifying string for a
--   parameter. Its documentation does not say what it holds for a VST3 or an
--   Audio Unit parameter; world.param_ident makes it (by default the
--   parameter's index and ID, "910:1353985900"), and tests try other forms.
-- * After a plug-in's own parameters REAPER lists its own: ":wet" and
--   ":bypass" as TrackFX_GetParamFromIdent names them, and ":delta" in later
--   versions (the SDK header of 7.27 names all three; when delta arrived is
--   not established, the stand-in takes 6.47, world.delta_from). They come
--   in the order Bypass, Wet, Delta.
--   TrackFX_GetNumParams counts them.
-- * Projects: EnumProjects(idx) gives the open projects in tab order (nil
--   past the last) and, for -1, the active one, with its file name;
--   GetMasterTrack(proj), CountTracks(proj) and GetTrack(proj, idx) take
--   0 (or nil) for the active project. GetTrackGUID(track) gives the track's
--   GUID as "{...}". ValidatePtr2(proj, pointer, "MediaTrack*") tells whether
--   a track is a track of proj (0: the active project); with "ReaProject*"
--   whether a project is open (proj is then ignored). TrackFX_* calls work on
--   the tracks of every open project. world:switch_to(project) changes tabs;
--   world:reopen(project) closes it and opens it again, world:revert(project)
--   reloads it in place: either way every track is new (new pointers, the
--   same track and FX GUIDs, as the project file keeps them: its TRACKID and
--   FXID lines), and so is every FX on it: REAPER creates each plug-in anew
--   and hands it its saved state, which Knobcellar ignores (it keeps no
--   state of its own), so a re-created instance starts with every value at
--   0.0 and reads its name file afresh (world:recreated(instance) finds the
--   new one). world:remove_track(track) deletes one, world:undo_removal(track)
--   brings it back as REAPER's undo does: a new pointer, the same GUIDs, new
--   instances. An FX removed and added again is a new instance under a new
--   GUID (TrackFX_AddByName, world:add_to). Any later
--   call with a dead track or a closed project raises here: in REAPER such a
--   pointer must not be used.
-- * Monitoring FX are one chain for the whole program (REAPER keeps them in
--   reaper-hwoutfx.ini, not in a project): every master track reaches it.
-- * FX containers (REAPER 7): TrackFX_GetNamedConfigParm gives
--   "container_count" of a container (7.0 on) and "container_item.X" (the FX
--   index of its item X, 0-based; 7.06 on). A
--   container's items are addressed as REAPER documents: 0x2000000 + the
--   1-based place in the chain + the 1-based item times (chain count + 1),
--   each further level multiplying by (that container's count + 1). How
--   monitoring FX in containers are addressed is not documented: here the
--   same with 0x1000000 added. The module only uses what container_item.X
--   answers. A container's "fx_type" is "Container".
-- * reaper.defer(fn) runs fn at REAPER's next cycle: world:tick() runs what
--   was deferred, as REAPER's main loop would.
-- * Undo_BeginBlock2(proj) / Undo_EndBlock2(proj, description, flags) make an
--   undo point (world.undo_points); PreventUIRefresh(n) adds n to a count
--   that must never go below 0 (world.refresh_prevented);
--   TrackFX_EndParamEdit(track, fx, param) ends an edit, which REAPER's touch
--   and latch automation record (world.touched). world.writes lists every
--   TrackFX_SetParamNormalized with the refresh count and the undo blocks
--   open in the track's project at that moment.
-- * TrackFX_AddByName(track, name, recFX, instantiate): recFX picks the
--   record/monitoring chain; instantiate 0 only queries, > 0 adds when none is
--   found, < 0 always adds, <= -1000 adds at place -(instantiate + 1000). It
--   returns the position in the chain, or -1 when no installed FX matches; a
--   "TYPE:" prefix of the name restricts the type. How it matches the rest of
--   the name is undocumented: here, any plug-in whose name contains it
--   answers, the first installed one wins, and a test can make the returned
--   position wrong (world.misreport_add).
-- * TrackFX_Delete(track, fx) removes an FX and returns true.
-- * TrackFX_GetFXGUID identifies an instance for as long as it lives.
-- * GetProjectStateChangeCount(proj): "returns an integer that changes when
--   the project state changes". Here it goes up with every change to a
--   project's tracks or their FX chains (tracks added, deleted, brought
--   back; FX added, deleted, moved, renamed, bypassed, set offline; a
--   revert), not with a parameter value, nor with a tab switch; a reopened
--   project starts a count of its own.
-- * What the self-test action calls besides: Main_OnCommand(40859) opens a
--   new project tab and makes it active, Main_OnCommand(40860) closes the
--   active tab (REAPER's action list: "File: New project tab", "File: Close
--   current project tab"; a dirty tab's question to save is not modelled);
--   SelectProjectInstance(proj) makes a tab active; InsertTrackAtIndex(idx,
--   wantDefaults) inserts a track in the active project ("clamped to
--   0..GetNumTracks()"); DeleteTrack(tr) deletes one, and Undo_DoUndo2(proj)
--   undoes the last undo point of proj, which brings back the tracks deleted
--   inside its block (as world:undo_removal); GetOS gives "Win64", "OSX64",
--   "macOS-arm64", "Other" and the like (world.os); TrackFX_SetOffline sets
--   an FX offline or, online again, re-creates it (world:set_online);
--   TrackFX_CopyToTrack(src, fx, dest, dest_fx, is_move) moves an FX, also
--   into a container ("0x2000000 + 3*(TrackFX_GetCount(tr)+1) + 2" for the
--   third item of the container at the second place); TrackFX_AddByName
--   with "Container" adds an empty FX container (REAPER 7).
-- * SetProjExtState(proj, extname, key, value) / GetProjExtState(proj,
--   extname, key): "Save a key/value pair for a specific extension, to be
--   restored the next time this specific project is loaded"; so what a
--   revert or a reopen brings back is what world:save(project) saved.
-- * TrackFX_GetEnabled / TrackFX_SetEnabled: bypass (enabled = false); a
--   bypassed plug-in's parameters still read and write. "renamed_name" of
--   TrackFX_GetNamedConfigParm / TrackFX_SetNamedConfigParm: the user's name
--   for the instance ("empty string = not renamed"); TrackFX_GetFXName shows
--   it in place of the plug-in's name.
--
-- Values: an instance keeps what its plug-in makes of a value
-- (plugin.stores, by default the value itself; standin.stepped_float models
-- a JUCE parameter), and REAPER reads back what the plug-in reports:
-- plugin.reports_as_set makes that the value as set (JUCE's VST3 controller
-- keeps the host's value), otherwise the value stored. ShowConsoleMsg and MB
-- record what a script shows. Calls that address a parameter that
-- does not exist raise an error: the module must never make them.

local standin = {}

local MONITORING = 0x1000000
local IN_CONTAINER = 0x2000000

-- REAPER's own controls, listed after every plug-in's parameters; delta only
-- from the version given.
local REAPER_PARAMETERS = {
  { ident = "reaper.bypass", name = "Bypass" },
  { ident = "reaper.wet", name = "Wet" },
  { ident = "reaper.delta", name = "Delta", delta = true },
}

local function version_of(text)
  return tonumber(text:match("^%d+%.%d+") or text:match("^%d+"))
end

local function reaper_parameters(world)
  local listed = {}
  for _, parameter in ipairs(REAPER_PARAMETERS) do
    if not parameter.delta or version_of(world.version) >= world.delta_from then listed[#listed + 1] = parameter end
  end
  return listed
end

-- What REAPER lists for a plug-in: its parameters, then REAPER's.
local function listed_parameters(world, plugin)
  local listed = {}
  for i, parameter in ipairs(plugin.parameters) do listed[i] = parameter end
  for _, parameter in ipairs(reaper_parameters(world)) do listed[#listed + 1] = parameter end
  return listed
end

-- The type prefix of a name as the FX browser shows it ("VST3: ...").
local function split_type(name)
  local prefix, rest = name:match("^(%w+):%s*(.*)$")
  if prefix then return prefix, rest end
  return nil, name
end

-- Whether a plug-in answers a TrackFX_AddByName query: a case-insensitive
-- match inside its name, within the type that a prefix names.
local function answers(plugin, query)
  local wanted_type, wanted = split_type(query)
  local _, bare = split_type(plugin.name)
  if wanted_type and wanted_type:upper() ~= plugin.type:upper() then return false end
  return bare:lower():find(wanted:lower(), 1, true) ~= nil
end

-- A 32-bit float operation: Lua computes in double precision, and rounding
-- the double result of +, -, * or / of two floats to float gives the float
-- result (a double has more than twice a float's precision).
local function f32(x)
  return (string.unpack("f", string.pack("f", x)))
end

-- What a JUCE AudioParameterFloat with NormalisableRange<float> (0, 1, step)
-- holds and reports for a normalised value a host sets: the float of the
-- value, clamped to 0..1, snapped with snapToLegalValue (start + interval *
-- floor ((v - start) / interval + 0.5), clamped) when set, and snapped again
-- when read (convertTo0to1). Every step in float arithmetic.
function standin.stepped_float(step)
  local interval = f32(step)
  local function snap(v)
    v = f32(interval * math.floor(f32(f32(v / interval) + 0.5)))
    if v <= 0.0 then return 0.0 end
    if v >= 1.0 then return 1.0 end
    return v
  end
  return function(value)
    local v = f32(value)
    v = math.min(math.max(v, 0.0), 1.0)
    return snap(snap(v))
  end
end

local function keep(value) return value end

-- A new REAPER with nothing installed, empty chains and one open project.
-- Returns the `reaper` table and the world behind it, which tests arrange and
-- inspect.
function standin.new()
  local world = { version = "7.27/linux-x86_64", installed = {}, monitoring = {}, calls = {},
                  guids = 0, add_queries = {}, console = "", message_boxes = {}, delta_from = 6.47,
                  deferred = {}, projects = {}, live = {}, undo_points = {}, undo_open = {},
                  refresh_prevented = 0, touched = {}, writes = {}, deleted_in_block = {} }

  local function new_guid()
    world.guids = world.guids + 1
    return ("{00000000-0000-0000-0000-%012X}"):format(world.guids)
  end

  local function new_track(project, guid, fx)
    local track = setmetatable({ fx = fx or {}, guid = guid or new_guid(), project = project },
      { __name = "MediaTrack", __tostring = function() return "a track" end })
    world.live[track] = true
    return track
  end

  -- A project tab: its master track (whose own chain is `master.fx`) and tracks.
  local function new_project(file)
    local project = setmetatable({ tracks = {}, file = file or "" },
      { __name = "ReaProject", __tostring = function() return "a project" end })
    project.master = new_track(project)
    project.master.is_master = true
    return project
  end

  world.projects[1] = new_project("first.rpp")
  world.active = world.projects[1]
  world.master_fx = world.active.master.fx -- the first project's master track's own chain

  -- What TrackFX_GetParamIdent reports for the parameter at index.
  function world.param_ident(index, parameter)
    return ("%d:%s"):format(index, parameter.id or parameter.ident)
  end

  function world:install(plugin)
    self.installed[#self.installed + 1] = plugin
    return plugin
  end

  function world:instance_of(plugin)
    return { plugin = plugin, parameters = listed_parameters(self, plugin), guid = new_guid(), values = {}, stored = {} }
  end

  -- Puts a new instance of plugin into the monitoring chain at slot (0-based;
  -- default: the end) and returns it.
  function world:add_monitoring(plugin, slot)
    local instance = self:instance_of(plugin)
    table.insert(self.monitoring, (slot or #self.monitoring) + 1, instance)
    return instance
  end

  function world:add_master_fx(plugin)
    local instance = self:instance_of(plugin)
    self.master_fx[#self.master_fx + 1] = instance
    return instance
  end

  -- An FX container (REAPER 7) at slot of a chain (a list: world.monitoring,
  -- track.fx or another container's items); its items are container.items.
  -- A chain's FX created anew from the project's state, as REAPER loads
  -- them: the same GUIDs, renames, bypass and offline states, containers
  -- with their items; each plug-in a new instance at its defaults.
  function world:recreate(chain)
    local again = {}
    for i, instance in ipairs(chain) do
      local new = self:instance_of(instance.plugin)
      new.guid, new.renamed, new.bypassed, new.offline = instance.guid, instance.renamed, instance.bypassed, instance.offline
      if instance.items then new.items = self:recreate(instance.items) end
      instance.successor = new
      again[i] = new
    end
    return again
  end

  -- The instance REAPER made last in place of instance (reopen, revert, undo).
  function world:recreated(instance)
    while instance.successor do instance = instance.successor end
    return instance
  end

  -- A change to a project's state (nil: every open project, for a change
  -- the stand-in cannot place).
  function world:changed(project)
    if project then
      project.state_count = (project.state_count or 0) + 1
    else
      for _, open in ipairs(self.projects) do open.state_count = (open.state_count or 0) + 1 end
    end
  end

  -- project: the one whose state this changes (nil: every open one).
  function world:add_container(chain, slot, project)
    local container = self:instance_of({ name = "Container", type = "Container", parameters = {} })
    container.items = {}
    table.insert(chain, (slot or #chain) + 1, container)
    self:changed(project)
    return container
  end

  function world:add_track_fx(track, plugin, slot)
    return self:add_to(track.fx, plugin, slot)
  end

  -- A new instance of plugin at slot of a chain or container's items.
  function world:add_to(chain, plugin, slot)
    local instance = self:instance_of(plugin)
    table.insert(chain, (slot or #chain) + 1, instance)
    self:changed()
    return instance
  end

  function world:set_offline(instance, project)
    instance.offline = true
    self:changed(project)
  end

  -- Back online: REAPER re-creates the plug-in under the same GUID, from
  -- plugin (the same plug-in with an edited name file) or the one it was.
  function world:set_online(instance, plugin, project)
    instance.plugin = plugin or instance.plugin
    instance.parameters = listed_parameters(self, instance.plugin)
    instance.values, instance.stored = {}, {}
    instance.offline = false
    self:changed(project)
  end

  -- A track of a project (default: the active one), with its own FX chain.
  function world:add_track(project)
    project = project or self.active
    local track = new_track(project)
    project.tracks[#project.tracks + 1] = track
    self:changed(project)
    return track
  end

  function world:remove_track(track)
    local tracks = track.project.tracks
    for i, candidate in ipairs(tracks) do
      if candidate == track then
        table.remove(tracks, i)
        track.removed_at = i
      end
    end
    self.live[track] = nil
    self:changed(track.project)
  end

  -- Undo of a track's deletion: the track again, under a new pointer, its FX
  -- created anew under their GUIDs.
  function world:undo_removal(track)
    local again = new_track(track.project, track.guid, self:recreate(track.fx))
    table.insert(track.project.tracks, track.removed_at, again)
    self:changed(track.project)
    return again
  end

  -- Another project tab, with a track GUID of its own for each track.
  function world:open_project(file)
    local project = new_project(file)
    self.projects[#self.projects + 1] = project
    return project
  end

  function world:switch_to(project)
    self.active = project
  end

  local function close(project)
    for i, candidate in ipairs(world.projects) do
      if candidate == project then table.remove(world.projects, i) end
    end
    world.live[project.master] = nil
    for _, track in ipairs(project.tracks) do world.live[track] = nil end
    if world.active == project then world.active = world.projects[1] end
  end

  function world:close(project)
    close(project)
  end

  -- The tracks of project loaded again from its file into to: new pointers,
  -- the same GUIDs, and their FX created anew under the GUIDs they had.
  local function load_into(to, project)
    to.master = new_track(to, project.master.guid, world:recreate(project.master.fx))
    to.master.is_master = true
    to.tracks = {}
    for i, track in ipairs(project.tracks) do to.tracks[i] = new_track(to, track.guid, world:recreate(track.fx)) end
    world:changed(to)
  end

  -- File > Save project: what a revert or a reopen loads again.
  function world:save(project)
    project.saved_ext = {}
    for key, value in pairs(project.ext or {}) do project.saved_ext[key] = value end
  end

  local function load_ext(to, from)
    to.ext = {}
    for key, value in pairs(from.saved_ext or {}) do to.ext[key] = value end
    to.saved_ext = from.saved_ext
  end

  -- File > Close project, then open it again: a new tab, made active.
  function world:reopen(project)
    local place
    for i, candidate in ipairs(self.projects) do if candidate == project then place = i end end
    close(project)
    local again = setmetatable({ file = project.file },
      { __name = "ReaProject", __tostring = function() return "a project" end })
    load_into(again, project)
    load_ext(again, project)
    table.insert(self.projects, place, again)
    self.active = again
    return again
  end

  -- File > Revert to saved: the same tab, every track loaded again.
  function world:revert(project)
    load_ext(project, project)
    self.live[project.master] = nil
    for _, track in ipairs(project.tracks) do self.live[track] = nil end
    load_into(project, { master = project.master, tracks = project.tracks })
    return project
  end

  -- Runs what the script deferred, as REAPER does at its next cycle.
  function world:tick()
    local due = self.deferred
    self.deferred = {}
    for _, fn in ipairs(due) do fn() end
    return #due
  end

  -- All API calls so far.
  function world:total_calls()
    local total = 0
    for _, count in pairs(self.calls) do total = total + count end
    return total
  end

  function world:remove_from(chain, instance)
    for i, candidate in ipairs(chain) do
      if candidate == instance then
        table.remove(chain, i)
        self:changed()
        return
      end
    end
    error("that instance is not in the chain")
  end

  function world:remove_monitoring(instance)
    self:remove_from(self.monitoring, instance)
  end

  -- The GUIDs of the monitoring chain, in order: what a test compares.
  function world:monitoring_guids()
    local guids = {}
    for i, instance in ipairs(self.monitoring) do guids[i] = instance.guid end
    return table.concat(guids, " ")
  end

  local function index_of(instance, ident)
    for index, parameter in ipairs(instance.parameters) do
      if parameter.ident == ident then return index - 1 end
    end
    error("no parameter " .. ident)
  end

  -- The value REAPER reads from the instance's parameter with identifier
  -- ident (nil when none was set).
  function world:value(instance, ident)
    return instance.values[index_of(instance, ident)]
  end

  -- What the plug-in holds for that parameter.
  function world:stored(instance, ident)
    return instance.stored[index_of(instance, ident)]
  end

  function world:count(name)
    return self.calls[name] or 0
  end

  local api = {}

  -- Every API function counts its calls.
  local function define(name, fn)
    api[name] = function(...)
      world.calls[name] = (world.calls[name] or 0) + 1
      return fn(...)
    end
  end

  local function is_open(project)
    for _, candidate in ipairs(world.projects) do
      if candidate == project then return true end
    end
    return false
  end

  -- The project a call names: 0 or nil for the active one.
  local function project_of(project)
    if project == 0 or project == nil then return world.active end
    assert(is_open(project), "stand-in: a closed project's pointer was used: " .. tostring(project))
    return project
  end

  local function check_track(track)
    assert(world.live[track], "stand-in: not a track of an open project (deleted, or never one): " .. tostring(track))
  end

  local function check_integer(value, what)
    assert(math.type(value) == "integer", ("stand-in: %s must be an integer, got %s"):format(what, tostring(value)))
  end

  local function top_chain(track, rec)
    if rec then
      assert(track.is_master, "stand-in: record input FX of a track are not modelled")
      return world.monitoring
    end
    return track.fx
  end

  -- The list holding the FX that an FX index addresses, and its 1-based place
  -- there; a container's items are decoded as REAPER documents.
  local function chain_of(track, fx)
    check_track(track)
    check_integer(fx, "the FX index")
    if fx < IN_CONTAINER then
      if fx >= MONITORING then return top_chain(track, true), fx - MONITORING + 1 end
      return track.fx, fx + 1
    end
    local rest, rec = fx - IN_CONTAINER, false
    if rest >= MONITORING then rest, rec = rest - MONITORING, true end
    local list = top_chain(track, rec)
    local divisor = #list + 1
    local place = rest % divisor
    rest = rest // divisor
    while rest > 0 do
      local container = list[place]
      if not (container and container.items) then return {}, 1 end
      list = container.items
      local stride = #list + 1
      place = rest % stride
      rest = rest // stride
    end
    return list, place
  end

  local function instance_at(track, fx)
    local chain, position = chain_of(track, fx)
    if position < 1 then return nil end
    return chain[position]
  end

  -- The FX index of item (0-based) of the container at fx: the container's
  -- own address extended by one level.
  local function item_index(track, fx, item)
    local base, stride
    if fx < IN_CONTAINER then
      local rec = fx >= MONITORING
      local list = top_chain(track, rec)
      base = IN_CONTAINER + (rec and MONITORING or 0) + (fx - (rec and MONITORING or 0)) + 1
      stride = #list + 1
    else
      -- Walk the container's address to find the stride of its items.
      local rest, rec = fx - IN_CONTAINER, false
      if rest >= MONITORING then rest, rec = rest - MONITORING, true end
      local list = top_chain(track, rec)
      stride = #list + 1
      local place = rest % stride
      rest = rest // stride
      while rest > 0 do
        list = list[place].items
        place = rest % (#list + 1)
        rest = rest // (#list + 1)
        stride = stride * (#list + 1)
      end
      base = fx
    end
    return base + (item + 1) * stride
  end

  local function parameter_of(track, fx, param, caller)
    local instance = instance_at(track, fx)
    check_integer(param, "the parameter index")
    assert(instance, ("stand-in: %s on FX index 0x%X, where there is no FX"):format(caller, fx))
    assert(not instance.offline, ("stand-in: %s on an offline plug-in"):format(caller))
    assert(instance.parameters[param + 1],
      ("stand-in: %s on parameter %d of %d"):format(caller, param, #instance.parameters))
    return instance, instance.parameters[param + 1]
  end

  local function version_number()
    return version_of(world.version)
  end

  define("GetAppVersion", function()
    return world.version
  end)

  define("ShowConsoleMsg", function(text)
    assert(type(text) == "string", "stand-in: ShowConsoleMsg takes a string")
    world.console = world.console .. text
  end)

  define("MB", function(text, title, kind)
    assert(type(text) == "string" and type(title) == "string" and math.type(kind) == "integer",
      "stand-in: MB(text, title, type)")
    world.message_boxes[#world.message_boxes + 1] = text
    return 1
  end)

  define("EnumProjects", function(idx)
    check_integer(idx, "EnumProjects' index")
    local project = idx == -1 and world.active or world.projects[idx + 1]
    if not project then return nil, "" end
    return project, project.file
  end)

  define("GetMasterTrack", function(project)
    return project_of(project).master
  end)

  define("CountTracks", function(project)
    return #project_of(project).tracks
  end)

  define("GetTrack", function(project, idx)
    check_integer(idx, "GetTrack's index")
    return project_of(project).tracks[idx + 1]
  end)

  define("GetTrackGUID", function(track)
    check_track(track)
    return track.guid
  end)

  define("TrackFX_GetCount", function(track)
    check_track(track)
    return #track.fx
  end)

  define("ValidatePtr2", function(project, pointer, type_name)
    if type_name == "ReaProject*" then return is_open(pointer) end
    assert(type_name == "MediaTrack*", "stand-in: only tracks and projects are validated here")
    local within = project_of(project)
    return world.live[pointer] == true and pointer.project == within
  end)

  define("defer", function(fn)
    assert(type(fn) == "function", "stand-in: defer takes a function")
    world.deferred[#world.deferred + 1] = fn
  end)

  define("TrackFX_GetRecCount", function(track)
    check_track(track)
    assert(track.is_master, "stand-in: record input FX of a track are not modelled")
    return #world.monitoring
  end)

  define("TrackFX_GetFXName", function(track, fx)
    local instance = instance_at(track, fx)
    if not instance then return false, "" end
    return true, instance.renamed or instance.plugin.name
  end)

  define("TrackFX_GetNamedConfigParm", function(track, fx, name)
    local instance = instance_at(track, fx)
    if not instance then return false, "" end
    local known = version_number() >= 6.37
    if known and name == "fx_type" then return true, instance.plugin.type end
    if known and name == "fx_name" then return true, instance.plugin.name end
    if known and name == "fx_ident" and instance.plugin.ident then return true, instance.plugin.ident end
    if known and name == "renamed_name" then return true, instance.renamed or "" end
    if version_number() >= 7.63 and name == "au_ids" and instance.plugin.au_ids then
      return true, instance.plugin.au_ids
    end
    if version_number() >= 7.0 and instance.items and name == "container_count" then
      return true, tostring(#instance.items)
    end
    if version_number() >= 7.06 and instance.items then
      local item = name:match("^container_item%.(%d+)$")
      item = item and math.tointeger(tonumber(item))
      if item and item < #instance.items then return true, tostring(item_index(track, fx, item)) end
    end
    return false, ""
  end)

  define("SetProjExtState", function(project, extname, key, value)
    project = project_of(project)
    assert(type(extname) == "string" and type(key) == "string" and type(value) == "string",
      "stand-in: SetProjExtState(proj, extname, key, value)")
    project.ext = project.ext or {}
    project.ext[extname .. "\0" .. key] = value ~= "" and value or nil
    return #value
  end)

  define("GetProjExtState", function(project, extname, key)
    project = project_of(project)
    local value = (project.ext or {})[extname .. "\0" .. key]
    return value and 1 or 0, value or ""
  end)

  define("GetOS", function()
    return world.os or "Other"
  end)

  define("Main_OnCommand", function(command, flag)
    check_integer(command, "the command")
    check_integer(flag, "the flag")
    if command == 40859 then
      world.active = world:open_project("")
    elseif command == 40860 then
      close(world.active)
    else
      error("stand-in: command " .. command .. " is not modelled")
    end
  end)

  define("SelectProjectInstance", function(project)
    assert(is_open(project), "stand-in: SelectProjectInstance of a closed project")
    world.active = project
  end)

  define("InsertTrackAtIndex", function(idx, want_defaults)
    check_integer(idx, "InsertTrackAtIndex's index")
    assert(type(want_defaults) == "boolean", "stand-in: InsertTrackAtIndex(idx, wantDefaults)")
    local project = world.active
    local track = world:add_track(project)
    table.remove(project.tracks)
    table.insert(project.tracks, math.min(math.max(idx, 0), #project.tracks) + 1, track)
  end)

  define("DeleteTrack", function(track)
    check_track(track)
    local project = track.project
    world:remove_track(track)
    if (world.undo_open[project] or 0) > 0 then
      world.deleted_in_block[project] = world.deleted_in_block[project] or {}
      table.insert(world.deleted_in_block[project], track)
    end
  end)

  define("Undo_DoUndo2", function(project)
    project = project_of(project)
    for i = #world.undo_points, 1, -1 do
      local point = world.undo_points[i]
      if point.project == project then
        table.remove(world.undo_points, i)
        for j = #(point.deleted or {}), 1, -1 do world:undo_removal(point.deleted[j]) end
        return 1
      end
    end
    return 0
  end)

  define("TrackFX_SetOffline", function(track, fx, offline)
    local instance = instance_at(track, fx)
    assert(instance and type(offline) == "boolean", "stand-in: TrackFX_SetOffline(track, fx, offline) on an FX")
    if offline then
      world:set_offline(instance, track.project)
    elseif instance.offline then
      world:set_online(instance, nil, track.project)
    end
  end)

  define("TrackFX_CopyToTrack", function(source, fx, destination, destination_fx, is_move)
    assert(is_move == true, "stand-in: only moves are modelled")
    check_track(destination)
    local from, place = chain_of(source, fx)
    local instance = assert(from[place], "stand-in: TrackFX_CopyToTrack of no FX")
    -- Where it goes, found before it leaves: the address is one of the chain as it is.
    local to, at
    if destination_fx >= IN_CONTAINER then
      local rest = destination_fx - IN_CONTAINER
      local stride = #destination.fx + 1
      local container = destination.fx[rest % stride]
      assert(container and container.items, "stand-in: no container at that address")
      to, at = container.items, rest // stride
    else
      to, at = destination.fx, destination_fx + 1
    end
    table.remove(from, place)
    table.insert(to, math.min(at, #to + 1), instance)
    world:changed(destination.project)
  end)

  define("GetProjectStateChangeCount", function(project)
    return project_of(project).state_count or 0
  end)

  define("TrackFX_GetEnabled", function(track, fx)
    local instance = instance_at(track, fx)
    return instance ~= nil and not instance.bypassed
  end)

  define("TrackFX_SetEnabled", function(track, fx, enabled)
    local instance = instance_at(track, fx)
    assert(instance and type(enabled) == "boolean", "stand-in: TrackFX_SetEnabled(track, fx, enabled) on an FX")
    instance.bypassed = not enabled
    world:changed(track.project)
  end)

  define("TrackFX_SetNamedConfigParm", function(track, fx, name, value)
    local instance = instance_at(track, fx)
    assert(type(name) == "string" and type(value) == "string", "stand-in: TrackFX_SetNamedConfigParm(track, fx, name, value)")
    if not instance or name ~= "renamed_name" then return false end
    instance.renamed = value ~= "" and value or nil
    world:changed(track.project)
    return true
  end)

  define("TrackFX_GetFXGUID", function(track, fx)
    local instance = instance_at(track, fx)
    return instance and instance.guid or nil
  end)

  define("TrackFX_GetOffline", function(track, fx)
    local instance = instance_at(track, fx)
    return instance and instance.offline or false
  end)

  define("TrackFX_GetNumParams", function(track, fx)
    local instance = instance_at(track, fx)
    if instance and instance.offline then return #reaper_parameters(world) end
    return instance and #instance.parameters or 0
  end)

  define("TrackFX_GetParamIdent", function(track, fx, param)
    local _, parameter = parameter_of(track, fx, param, "TrackFX_GetParamIdent")
    if version_number() < 6.37 then return false, "" end
    return true, world.param_ident(param, parameter)
  end)

  define("TrackFX_GetParamName", function(track, fx, param)
    local _, parameter = parameter_of(track, fx, param, "TrackFX_GetParamName")
    return true, parameter.name
  end)

  define("TrackFX_GetParamNormalized", function(track, fx, param)
    local instance = parameter_of(track, fx, param, "TrackFX_GetParamNormalized")
    return instance.values[param] or 0.0
  end)

  define("TrackFX_GetFormattedParamValue", function(track, fx, param)
    local instance = parameter_of(track, fx, param, "TrackFX_GetFormattedParamValue")
    return true, ("%.6f"):format(instance.stored[param] or 0.0)
  end)

  define("TrackFX_SetParamNormalized", function(track, fx, param, value)
    local instance = parameter_of(track, fx, param, "TrackFX_SetParamNormalized")
    assert(type(value) == "number", "stand-in: the value must be a number")
    local own = param < #instance.plugin.parameters
    instance.stored[param] = own and (instance.plugin.stores or keep)(value) or value
    world.writes[#world.writes + 1] = { instance = instance, param = param, refresh_prevented = world.refresh_prevented,
                                        undo_open = world.undo_open[track.project] or 0 }
    if own and instance.plugin.reports_as_set then
      instance.values[param] = math.min(math.max(value, 0.0), 1.0)
    else
      instance.values[param] = instance.stored[param]
    end
    return true
  end)

  define("TrackFX_EndParamEdit", function(track, fx, param)
    local instance = parameter_of(track, fx, param, "TrackFX_EndParamEdit")
    world.touched[#world.touched + 1] = { instance = instance, param = param }
    return true
  end)

  define("Undo_BeginBlock2", function(project)
    project = project_of(project)
    world.undo_open[project] = (world.undo_open[project] or 0) + 1
  end)

  define("Undo_EndBlock2", function(project, description, flags)
    project = project_of(project)
    assert(type(description) == "string" and math.type(flags) == "integer",
      "stand-in: Undo_EndBlock2(project, description, flags)")
    assert((world.undo_open[project] or 0) > 0, "stand-in: Undo_EndBlock2 without Undo_BeginBlock2")
    world.undo_open[project] = world.undo_open[project] - 1
    world.undo_points[#world.undo_points + 1] = { project = project, description = description, flags = flags,
                                                  deleted = world.deleted_in_block[project] }
    world.deleted_in_block[project] = nil
  end)

  define("PreventUIRefresh", function(count)
    check_integer(count, "PreventUIRefresh's count")
    world.refresh_prevented = world.refresh_prevented + count
    assert(world.refresh_prevented >= 0, "stand-in: PreventUIRefresh taken below 0")
  end)

  define("TrackFX_AddByName", function(track, name, recFX, instantiate)
    check_track(track)
    assert(type(name) == "string" and type(recFX) == "boolean", "stand-in: TrackFX_AddByName(track, name, recFX, instantiate)")
    check_integer(instantiate, "instantiate")
    world.add_queries[#world.add_queries + 1] = name
    local chain = top_chain(track, recFX)

    if instantiate >= 0 then
      for position, instance in ipairs(chain) do
        if answers(instance.plugin, name) then return position - 1 end
      end
      if instantiate == 0 then return -1 end
    end

    if name == "Container" and version_number() >= 7.0 then
      local container = world:add_container(chain, instantiate <= -1000 and -(instantiate + 1000) or #chain, track.project)
      for position, candidate in ipairs(chain) do if candidate == container then return position - 1 end end
    end
    for _, plugin in ipairs(world.installed) do
      if answers(plugin, name) then
        local position = #chain
        if instantiate <= -1000 then position = math.min(-(instantiate + 1000), #chain) end
        table.insert(chain, position + 1, world:instance_of(plugin))
        world:changed(track.project)
        if world.misreport_add then return (position + 1) % #chain end
        return position
      end
    end
    return -1
  end)

  define("TrackFX_Delete", function(track, fx)
    local chain, position = chain_of(track, fx)
    if not chain[position] or world.refuse_delete then return false end
    table.remove(chain, position)
    world:changed(track.project)
    return true
  end)

  return api, world
end

-- A plug-in with the given parameter names, listed in that order.
function standin.plugin(name, type, parameter_names)
  local parameters = {}
  for i, parameter_name in ipairs(parameter_names or {}) do
    parameters[i] = { ident = tostring(i - 1), name = parameter_name }
  end
  return { name = name, type = type, parameters = parameters }
end

return standin
