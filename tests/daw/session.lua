-- Ardour, headless, as a user drives it: "create" makes a session with the
-- plug-in on a track, picks a program and edits parameters through the host,
-- saves and closes; "reopen" opens the saved session in a new process,
-- reports what it finds, removes the plug-in, saves and closes. Every line
-- printed for the test starts with "ambrel\t".
--
-- Arguments come from the environment: AMBREL_SESSION (folder),
-- AMBREL_PHASE (create or reopen), AMBREL_PROGRAM (a program name) and
-- AMBREL_EDITS ("INDEX=VALUE,...", parameter indexes as Ardour numbers them,
-- normalised values as Ardour takes them for a VST3).

local folder = os.getenv("AMBREL_SESSION")
local phase = os.getenv("AMBREL_PHASE")
local name = "ambrel"
local rate = 48000
-- Ardour hands a program's values on to its own controls a few process
-- cycles after the program change; a user's next edit comes later than that.
local settle_microseconds = 300000

local function say(...)
	print("ambrel\t" .. table.concat({...}, "\t"))
end

local function fail(message)
	say("error", message)
	os.exit(1)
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

-- Every control as Ardour shows it: index, name, value.
local function report(proc)
	local plugin = proc:to_insert():plugin(0)
	for j = 0, plugin:parameter_count() - 1 do
		if plugin:parameter_is_control(j) and plugin:parameter_is_input(j) then
			local value = ARDOUR.LuaAPI.get_processor_param(proc, j, true)
			say("param", j, plugin:parameter_label(j), string.format("%.9g", value))
		end
	end
	local preset = plugin:last_preset()
	say("preset", preset.valid and preset.label or "")
end

if phase == "create" then
	local session = create_session(folder, name, rate)
	if not session then
		fail("cannot create session")
	end
	local tracks = session:new_audio_track(2, 2, nil, 1, "Track", ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true)
	local track = tracks:front()
	local proc = ARDOUR.LuaAPI.new_plugin(session, "Ambrel", ARDOUR.PluginType.VST3, "")
	if proc:isnil() then
		fail("no plug-in")
	end
	track:add_processor_by_index(proc, 0, nil, true)

	local plugin = proc:to_insert():plugin(0)
	local program = os.getenv("AMBREL_PROGRAM")
	local preset = plugin:preset_by_label(program)
	if preset == nil or not plugin:load_preset(preset) then
		fail("cannot load program " .. program)
	end
	ARDOUR.LuaAPI.usleep(settle_microseconds)
	for index, value in string.gmatch(os.getenv("AMBREL_EDITS") or "", "(%d+)=([^,]+)") do
		if not ARDOUR.LuaAPI.set_processor_param(proc, tonumber(index), tonumber(value)) then
			fail("cannot set parameter " .. index)
		end
	end
	ARDOUR.LuaAPI.usleep(settle_microseconds)
	report(proc)
	session:save_state("", false, false, false, false, false)
	close_session()
	say("closed")
elseif phase == "reopen" then
	local session = load_session(folder, name)
	if not session then
		fail("cannot open session")
	end
	local track = the_track(session)
	local proc = find_ambrel(track)
	if proc == nil then
		fail("no Ambrel on the track")
	end
	report(proc)
	-- A snapshot of the reopened session, as the test's witness of what the
	-- plug-in holds now; the session itself is saved after the removal.
	session:save_state("reopened", false, false, false, false, false)
	track:remove_processor(proc, nil, true)
	proc = nil
	if find_ambrel(track) ~= nil then
		fail("still on the track")
	end
	session:save_state("", false, false, false, false, false)
	close_session()
	say("closed")
else
	fail("unknown phase")
end
