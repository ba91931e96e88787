// The agents module: agents, weapons, bot brains, body geometry and particle effects.
