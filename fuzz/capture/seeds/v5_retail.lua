BrenmarCreatorDB = {
	["capture"] = {
		["version"] = 5,
		["addons"] = {
			["Details"] = true,
		},
		["profiles"] = {
			["Details"] = {
				["1080p"] = {
					["name"] = "Default",
					["import"] = "DET1",
					["addonVersion"] = "v11",
				},
			},
		},
		["layouts"] = {
			["1080p"] = {
				["name"] = "Main",
				["import"] = "L1",
			},
		},
		["character"] = "Ann",
		["realm"] = "Silvermoon",
		["at"] = 1709294400,
		["cooldowns"] = {
			["c_4dd4669a"] = {
				["class"] = "WARRIOR",
				["spec"] = 71,
				["name"] = "Warrior (Mine)",
				["import"] = "W2",
				["at"] = 1709287200,
			},
			["WARRIOR_71"] = {
				["class"] = "WARRIOR",
				["spec"] = 71,
				["name"] = "Warrior (Arms)",
				["import"] = "W1",
				["at"] = 1709287200,
			},
		},
	},
}
