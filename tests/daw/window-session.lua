-- The session the Ardour window test opens in Ardour's GUI, made headless: a
-- stereo track named "Noise" with the plug-in on it, its input monitored so
-- that the dummy backend's generated signal plays through the plug-in
-- whether the transport rolls or not. The backend and its device (the
-- signal) are the ones the GUI will start with, so that Ardour finds the
-- session's engine as it was and opens it without asking.
--
-- Arguments come from the environment: AMBREL_SESSION (folder),
-- AMBREL_DEVICE (the dummy backend's device) and AMBREL_FORMAT (VST3 or LV2). Every line printed for the test
-- starts with "ambrel\t".

local folder = os.getenv("AMBREL_SESSION")
local device = os.getenv("AMBREL_DEVICE")
local format = os.getenv("AMBREL_FORMAT")

local function say(...)
	print("ambrel\t" .. table.concat({...}, "\t"))
end

local function fail(message)
	say("error", message)
	os.exit(1)
end

if not AudioEngine:set_backend("None (Dummy)", "", "") then
	fail("no dummy backend")
end
if AudioEngine:set_device_name(device) ~= 0 then
	fail("no device " .. device)
end

local session = create_session(folder, "ambrel", 48000)
if not session then
	fail("cannot create session")
end
local tracks = session:new_audio_track(2, 2, nil, 1, "Noise", ARDOUR.PresentationInfo.max_order,
	ARDOUR.TrackMode.Normal, true)
local track = tracks:front()
local proc = ARDOUR.LuaAPI.new_plugin(session, "Ambrel", ARDOUR.PluginType[format], "")
if proc:isnil() then
	fail("no plug-in")
end
track:add_processor_by_index(proc, 0, nil, true)

-- The input (the backend's capture ports, connected to new tracks) goes
-- through the track whatever the transport does.
track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
-- Controls are applied in the next process cycle.
local deadline = 50
while track:monitoring_control():get_value() ~= ARDOUR.MonitorChoice.MonitorInput and deadline > 0 do
	ARDOUR.LuaAPI.usleep(100000)
	deadline = deadline - 1
end
if track:monitoring_control():get_value() ~= ARDOUR.MonitorChoice.MonitorInput then
	fail("input monitoring not taken")
end

session:save_state("", false, false, false, false, false)
close_session()
say("closed")
