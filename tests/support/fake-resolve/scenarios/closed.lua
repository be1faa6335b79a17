-- Resolve is not running: Resolve() and bmd.scriptapp("Resolve") give nil.
return { running = false }
