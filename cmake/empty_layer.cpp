// Placeholder unit for a layer that has no units yet.
