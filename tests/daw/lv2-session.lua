-- Ardour, headless, with the LV2: its parameters are control ports, which
-- Ardour 7 lists as plug-in controls named after the ports. "create" makes a
-- session with the plug-in on a track, sets controls through Ardour, writes
-- automation for one of them (played back, not touched here), switches
-- Ardour's bypass of the plug-in (its lv2:enabled port, which the plug-in's
-- own bypass follows) off, saves and closes. "reopen" opens it in a new
-- process, reports, plays a second of it, then switches Ardour's bypass on
-- again, with a snapshot of the session (and so of the plug-in's state) after
-- each step. "reopen" also opens sessions saved with older versions. Every
-- line printed for the test starts with "ambrel\t".
--
-- Arguments come from the environment: AMBREL_SESSION (folder), AMBREL_PHASE
-- (create or reopen), AMBREL_EDITS ("NAME=VALUE,...", control names as the
-- ports name them, port values) and AMBREL_AUTOMATION ("NAME=VALUE": a
-- control automated flat at VALUE over the first minute, in Play mode).

local folder = os.getenv("AMBREL_SESSION")
local phase = os.getenv("AMBREL_PHASE")
local name = "ambrel"
local rate = 48000
-- Control values reach the plug-in in a process cycle; waiting for this many
-- samples processed covers at least two.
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
local function settle(samples)
	samples = samples or settle_samples
	local start = AudioEngine:processed_samples()
	local waited = 0
	while AudioEngine:processed_samples() - start < samples and waited < settle_limit_microseconds do
		ARDOUR.LuaAPI.usleep(10000)
		waited = waited + 10000
	end
	if AudioEngine:processed_samples() - start < samples then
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

-- Ardour's plug-in controls (its view of the ports): name -> control.
local function controls(proc)
	local result = {}
	local auto = proc:to_automatable()
	for param in auto:all_automatable_params():iter() do
		local control = auto:automation_control(param, false)
		if not control:isnil() and param:type() == ARDOUR.AutomationType.PluginAutomation then
			result[control:name()] = control
		end
	end
	return result
end

local function control(proc, control_name)
	local found = controls(proc)[control_name]
	if found == nil then
		fail("no control named " .. control_name)
	end
	return found
end

-- Every control as Ardour shows it: name, value; and any property control
-- (there must be none).
local function report(proc, label)
	for control_name, found in pairs(controls(proc)) do
		say(label, control_name, string.format("%.9g", found:get_value()))
	end
	local auto = proc:to_automatable()
	for param in auto:all_automatable_params():iter() do
		if param:type() == ARDOUR.AutomationType.PluginPropertyAutomation then
			say("property", label, auto:automation_control(param, false):name())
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

	for control_name, value in string.gmatch(os.getenv("AMBREL_EDITS") or "", "([^=,]+)=([^,]+)") do
		control(proc, control_name):set_value(tonumber(value), PBD.GroupControlDisposition.NoGroup)
	end

	local automated, level = string.match(os.getenv("AMBREL_AUTOMATION") or "", "([^=]+)=(.+)")
	if automated then
		local list = control(proc, automated):alist()
		list:add(Temporal.timepos_t(0), tonumber(level), false, true)
		list:add(Temporal.timepos_t(60 * rate), tonumber(level), false, true)
		control(proc, automated):set_automation_state(ARDOUR.AutoState.Play)
	end

	proc:to_insert():enable(false)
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
	-- Some cycles with Ardour's bypass still off: the plug-in keeps its
	-- restored values against whatever the ports show.
	snapshot(session, "reopened")
	report(proc, "reopened")

	-- A second of playback: the automation reaches the plug-in.
	session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
	settle(rate)
	session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
	snapshot(session, "played")
	report(proc, "played")

	proc:to_insert():enable(true)
	snapshot(session, "host-on")
	close_session()
	say("closed")
else
	fail("unknown phase")
end
