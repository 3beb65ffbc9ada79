BrenmarCreatorDB = {
	["capture"] = {
		["version"] = 4,
		["addons"] = {
			["Details"] = true,
			["DornwickUI"] = true,
			["Bagnon"] = true,
			["BrenmarCreator"] = true,
		},
		["profiles"] = {
			["Details"] = {
				["1440p"] = {
					["name"] = "Default",
					["import"] = "DET1",
					["addonVersion"] = "v11.0.2",
				},
				["ultrawide"] = {
					["name"] = "Wide",
					["import"] = "DET2",
				},
			},
			["Bagnon"] = {
				["all"] = {
					["name"] = "Mine",
					["import"] = "BAG1",
				},
			},
		},
		["layouts"] = {
			["ultrawide"] = {
				["name"] = "Wide",
				["import"] = "L2",
			},
			["1440p"] = {
				["name"] = "Main",
				["import"] = "L1",
			},
		},
		["character"] = "Ann",
		["realm"] = "Silvermoon",
		["at"] = 1709294400,
		["modules"] = {
			["DornwickUI"] = {
				["off"] = {
					["Chat"] = true,
					["ActionBars"] = true,
				},
			},
		},
		["cooldowns"] = {
			["MAGE"] = {
				["import"] = "M1",
				["at"] = 1709287200,
			},
			["WARRIOR_71"] = {
				["import"] = "W1",
				["at"] = 1709287200,
			},
			["DEMONHUNTER_1234567890123456"] = {
				["import"] = "D1",
				["at"] = 1709287200,
			},
		},
	},
}
