// The dashboard screen. Not built yet: showing it draws nothing.

export function load() {}
