ardour {
	["type"]    = "dsp",
	name        = "Quillfen Test Signal",
	category    = "Utility",
	license     = "MIT",
	author      = "Quillfen",
	description = [[Test signals tied to the session position: a constant level, or a train of 60 Hz kick bursts.]]
}

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1 } }
end

function dsp_params ()
	return
	{
		{ ["type"] = "input", name = "Kicks", min = 0, max = 1, default = 0, toggled = true },
		{ ["type"] = "input", name = "Level", min = 0, max = 1, default = 0.5 },
		{ ["type"] = "input", name = "First", min = 0, max = 10000000, default = 6000, integer = true },
		{ ["type"] = "input", name = "Spacing", min = 1, max = 10000000, default = 24000, integer = true },
	}
end

local rate = 48000

function dsp_init (r)
	rate = r
end

-- level * e^(-i / 1200) * sin (2 pi 60 i / rate) for 4800 samples after each kick.
local function kick_at (position, first, spacing, level)
	if position < first then return 0 end
	local i = (position - first) % spacing
	if i >= 4800 then return 0 end
	return level * math.exp (-i / 1200.0) * math.sin (2.0 * math.pi * 60.0 * i / rate)
end

function dsp_run (ins, outs, n_samples)
	local ctrl = CtrlPorts:array ()
	local kicks = ctrl[1] > 0.5
	local level = ctrl[2]
	local first = math.floor (ctrl[3] + 0.5)
	local spacing = math.floor (ctrl[4] + 0.5)
	local start = Session:transport_sample ()
	local rolling = Session:transport_rolling ()

	for c = 1, #outs do
		local out = outs[c]:array ()
		for s = 1, n_samples do
			if not kicks then
				out[s] = level
			elseif rolling then
				out[s] = kick_at (start + s - 1, first, spacing, level)
			else
				out[s] = 0
			end
		end
	end
end
