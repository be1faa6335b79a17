-- Resolve runs with no project open.
return { current_project = false, projects = { { name = "Unopened" } } }
