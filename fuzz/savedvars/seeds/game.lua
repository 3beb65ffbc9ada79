BrenmarCreatorDB = {
	["capture"] = {
		["version"] = 5,
		["at"] = 1712345678,
		["addons"] = {
			["Details"] = true,
		},
	},
	["list"] = {
		"a\"b", -- [1]
		-0.5e-3, -- [2]
		{ x = "\195\169" }, -- [3]
	},
}
OtherDB = nil
