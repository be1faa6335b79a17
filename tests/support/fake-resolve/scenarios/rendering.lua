-- A render that ends 30 virtual seconds after the start.
return {
  clock = { start = 1700000000 },
  projects = { {
    name = "Render",
    timelines = { { name = "Export" } },
    render = { until_time = 1700000030, jobs = { { id = "j1", timeline = "Export", target_dir = "/out", file = "a.mp4" } } },
  } },
}
