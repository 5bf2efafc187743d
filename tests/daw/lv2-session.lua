-- Ardour, headless, with the LV2: the framework gives an LV2 plug-in's
-- parameters to hosts as properties (patch:Set messages), which Ardour 7
-- lists as property controls named "property-URI". "create" makes a session
-- with the plug-in on a track and sets properties through Ardour's controls,
-- the plug-in's own bypass (what the page's lever moves) among them, saves
-- and closes. "reopen" opens it in a new process, reports, moves the lever on
-- through Ardour's control, then works Ardour's bypass (the plug-in's
-- lv2:enabled port) off and on again, with a snapshot of the session (and so
-- of the plug-in's state) after each step. Every line
-- printed for the test starts with "ambrel\t".
--
-- Arguments come from the environment: AMBREL_SESSION (folder), AMBREL_PHASE
-- (create or reopen) and AMBREL_EDITS ("ID=VALUE,...", property ids as the
-- last part of their URI, plain values).

local folder = os.getenv("AMBREL_SESSION")
local phase = os.getenv("AMBREL_PHASE")
local name = "ambrel"
local rate = 48000
local prefix = "property-urn:vemo-audio:ambrel:"
-- Property values and port changes reach the plug-in in a process cycle;
-- waiting for this many samples processed covers at least two.
local settle_samples = 8192
local settle_limit_microseconds = 60000000

local function say(...)
	print("ambrel\t" .. table.concat({...}, "\t"))
end

local function fail(message)
	say("error", message)
	os.exit(1)
end

-- Waits until the engine has run a few process cycles (a busy machine may
-- take its time).
local function settle()
	local start = AudioEngine:processed_samples()
	local waited = 0
	while AudioEngine:processed_samples() - start < settle_samples and waited < settle_limit_microseconds do
		ARDOUR.LuaAPI.usleep(10000)
		waited = waited + 10000
	end
	if AudioEngine:processed_samples() - start < settle_samples then
		fail("the engine does not run")
	end
end

local function find_ambrel(route)
	local i = 0
	while true do
		local proc = route:nth_plugin(i)
		if proc:isnil() then
			return nil
		end
		if proc:display_name() == "Ambrel" then
			return proc
		end
		i = i + 1
	end
end

local function the_track(session)
	for route in session:get_tracks():iter() do
		return route
	end
	fail("no track")
end

-- Ardour's property control for a parameter id, or nil.
local function property(proc, id)
	local auto = proc:to_automatable()
	for param in auto:all_automatable_params():iter() do
		local control = auto:automation_control(param, false)
		if not control:isnil() and control:name() == prefix .. id then
			return control
		end
	end
	return nil
end

-- Every property control as Ardour shows it: id, value.
local function report(proc, label)
	local auto = proc:to_automatable()
	for param in auto:all_automatable_params():iter() do
		local control = auto:automation_control(param, false)
		local control_name = control:name()
		if control_name:sub(1, #prefix) == prefix then
			say(label, control_name:sub(#prefix + 1), string.format("%.9g", control:get_value()))
		end
	end
end

local function snapshot(session, snapshot_name)
	settle()
	session:save_state(snapshot_name, false, false, false, false, false)
	say("saved", snapshot_name)
end

if phase == "create" then
	local session = create_session(folder, name, rate)
	if not session then
		fail("cannot create session")
	end
	local tracks = session:new_audio_track(2, 2, nil, 1, "Track", ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true)
	local track = tracks:front()
	local proc = ARDOUR.LuaAPI.new_plugin(session, "Ambrel", ARDOUR.PluginType.LV2, "")
	if proc:isnil() then
		fail("no plug-in")
	end
	track:add_processor_by_index(proc, 0, nil, true)
	settle()

	for id, value in string.gmatch(os.getenv("AMBREL_EDITS") or "", "([%w_]+)=([^,]+)") do
		local control = property(proc, id)
		if control == nil then
			fail("no property control for " .. id)
		end
		control:set_value(tonumber(value), PBD.GroupControlDisposition.NoGroup)
	end
	settle()
	report(proc, "created")
	session:save_state("", false, false, false, false, false)
	close_session()
	say("closed")
elseif phase == "reopen" then
	local session = load_session(folder, name)
	if not session then
		fail("cannot open session")
	end
	local proc = find_ambrel(the_track(session))
	if proc == nil then
		fail("no Ambrel on the track")
	end
	-- Some cycles with the host's port still on: the plug-in's own bypass
	-- must hold.
	snapshot(session, "reopened")
	report(proc, "reopened")

	-- The lever on again, through Ardour's control of the plug-in's bypass.
	local bypass = property(proc, "bypass")
	if bypass == nil then
		fail("no property control for bypass")
	end
	bypass:set_value(0, PBD.GroupControlDisposition.NoGroup)
	snapshot(session, "lever-on")

	local insert = proc:to_insert()
	insert:enable(false)
	snapshot(session, "host-off")
	insert:enable(true)
	snapshot(session, "host-on")
	close_session()
	say("closed")
else
	fail("unknown phase")
end
