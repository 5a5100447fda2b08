-- An Ardour session around the LV2 plug-in, for ardour7-lua or ardour8-lua (headless
-- Ardour 7 or 8, the dummy audio backend). Two tracks: "Pad", a constant level through the plug-in,
-- and "Kick", 60 Hz kick bursts tied to the session position, fed to the plug-in's
-- sidechain by a sidechain send as a user adds one. The master is exported to a
-- 32-bit float WAV.
--
-- Settings come from the environment:
--   QUILLFEN_SESSION_DIR, QUILLFEN_SESSION_NAME  the session folder and name
--   QUILLFEN_REOPEN      "1": load the saved session instead of building one
--   QUILLFEN_BPM         session tempo (quarter notes per minute)
--   QUILLFEN_KICK_FIRST, QUILLFEN_KICK_SPACING   kick positions in samples ("0" spacing: no kicks)
--   QUILLFEN_SET         "id=value id=value ...": plug-in parameters, plain values
--   QUILLFEN_PRESET      the label of a preset to load first
--   QUILLFEN_EXPORT      the WAV to write; QUILLFEN_EXPORT_START, QUILLFEN_EXPORT_LENGTH in samples

local plugin_uri = "https://quillfen.example/plugins/sidechain"
local export_preset = "6f0c3e52-3b1d-4f43-9c55-5e3a4d1a7c10"
local rate = 48000

local function setting (name, default)
	local value = os.getenv (name)
	if value == nil or value == "" then return default end
	return value
end

local function fail (message)
	print ("quillfen-error " .. message)
	-- An error the script does not catch ends the program with status 1 (Ardour 8's
	-- Lua has no os.exit).
	error (message, 0)
end

local dir = setting ("QUILLFEN_SESSION_DIR")
local name = setting ("QUILLFEN_SESSION_NAME", "session")

ARDOUR.config ():set_hide_dummy_backend (false)
if AudioEngine:set_backend ("None (Dummy)", "", "") == nil then fail ("no dummy backend") end

-- Ardour's controls for the plug-in's patch properties, by parameter ID.
local function property_controls (proc)
	local controls = {}
	local automatable = proc:to_automatable ()
	local prefix = "property-" .. plugin_uri .. ":"
	for p in automatable:all_automatable_params ():iter () do
		local control = automatable:automation_control (p, false)
		local control_name = control:name ()
		if control_name:sub (1, #prefix) == prefix then
			controls[control_name:sub (#prefix + 1)] = control
		end
	end
	return controls
end

local function add_signal (route, kicks)
	local signal = ARDOUR.LuaAPI.new_luaproc (Session, "Quillfen Test Signal")
	if signal:isnil () then fail ("no test signal script") end
	route:add_processor_by_index (signal, 0, nil, true)
	if kicks then
		ARDOUR.LuaAPI.set_processor_param (signal, 0, 1)
		ARDOUR.LuaAPI.set_processor_param (signal, 1, 0.8)
		ARDOUR.LuaAPI.set_processor_param (signal, 2, tonumber (setting ("QUILLFEN_KICK_FIRST", "6000")))
		ARDOUR.LuaAPI.set_processor_param (signal, 3, math.max (1, tonumber (setting ("QUILLFEN_KICK_SPACING", "24000"))))
	else
		ARDOUR.LuaAPI.set_processor_param (signal, 1, 0.5)
	end
	return signal
end

local function build_session ()
	if create_session (dir, name, rate) == nil then fail ("cannot create the session") end

	local bpm = tonumber (setting ("QUILLFEN_BPM", "120"))
	-- Ardour 8 names the tempo map's writable copy write_copy.
	local map = (Temporal.TempoMap.write_copy or Temporal.TempoMap.fetch_writable) ()
	map:set_tempo (Temporal.Tempo (bpm, bpm, 4), Temporal.timepos_t (0))
	Temporal.TempoMap.update (map)

	local pad = Session:new_audio_track (2, 2, nil, 1, "Pad", -1, ARDOUR.TrackMode.Normal, true):front ()
	local kick = Session:new_audio_track (2, 2, nil, 1, "Kick", -1, ARDOUR.TrackMode.Normal, true):front ()
	add_signal (pad, false)

	if tonumber (setting ("QUILLFEN_KICK_SPACING", "24000")) > 0 then
		add_signal (kick, true)
	end

	local proc = ARDOUR.LuaAPI.new_plugin (Session, plugin_uri, ARDOUR.PluginType.LV2, "")
	if proc:isnil () then fail ("Ardour does not find the LV2 plug-in") end
	pad:add_processor_by_index (proc, 1, nil, true)

	-- As "New Sidechain Send" does: a sidechain input on the plug-in, and a
	-- pre-fader send from the kick track connected to it. Only the pad is heard.
	if not pad:add_sidechain (proc) then fail ("no sidechain input") end
	local sidechain = proc:to_plugininsert ():sidechain_input ()
	local send = ARDOUR.LuaAPI.new_send (Session, kick, kick:amp ())
	local send_out = send:to_send ():output ()
	send_out:disconnect_all (nil)
	for c = 0, sidechain:n_ports ():n_audio () - 1 do
		send_out:audio (c):connect (sidechain:audio (c):name ())
	end
	send:to_send ():set_remove_on_disconnect (true)
	kick:gain_control ():set_value (0, PBD.GroupControlDisposition.NoGroup)
	print ("quillfen-sidechain-ports " .. sidechain:n_ports ():n_audio ())

	local preset = setting ("QUILLFEN_PRESET")
	if preset ~= nil then
		local plugin = proc:to_insert ():plugin (0)
		local record = plugin:preset_by_label (preset)
		if record == nil or not record.valid then fail ("no preset " .. preset) end
		if not plugin:load_preset (record) then fail ("cannot load preset " .. preset) end
	end

	local controls = property_controls (proc)
	for id, value in string.gmatch (setting ("QUILLFEN_SET", ""), "(%w+)=([-%d.]+)") do
		if controls[id] == nil then fail ("no control for " .. id) end
		controls[id]:set_value (tonumber (value), PBD.GroupControlDisposition.NoGroup)
	end

	Session:save_state ("", false, false, false, false, false)
end

if setting ("QUILLFEN_REOPEN", "0") == "1" then
	if load_session (dir, name) == nil then fail ("cannot load the session") end
else
	build_session ()
end

local out = setting ("QUILLFEN_EXPORT")
local start = tonumber (setting ("QUILLFEN_EXPORT_START", "0"))
local length = tonumber (setting ("QUILLFEN_EXPORT_LENGTH", "192000"))
local export = Session:simple_export ()
export:set_name (out:match ("([^/]+)%.wav$"))
export:set_folder (out:match ("^(.*)/[^/]+$"))
export:set_range (start, start + length)
if not export:set_preset (export_preset) then fail ("no export preset") end
if not export:check_outputs () then fail ("nothing to export") end
if not export:run_export () then fail ("export failed") end
print ("quillfen-exported " .. out)
