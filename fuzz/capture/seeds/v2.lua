BrenmarCreatorDB = {
	["recent"] = {
		"a", -- [1]
		"b", -- [2]
	},
	["capture"] = {
		["version"] = 2,
		["screenHeight"] = 1440,
		["addons"] = {
			["Details"] = true,
			["BrenmarUI"] = true,
		},
		["profile"] = {
			["addon"] = "Details",
			["name"] = "Default",
			["import"] = "DET1",
		},
		["editMode"] = {
			["name"] = "Main",
			["import"] = "EDIT1",
		},
		["character"] = "Tom",
		["realm"] = "Ravenholdt",
		["at"] = 1709294400,
		["cooldowns"] = {
			["MAGE"] = {
				["import"] = "M1",
				["at"] = 1709287200,
			},
		},
	},
}
