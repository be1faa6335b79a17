-- One open project with a 25 fps timeline: two video clips, one music clip, a Text+ title.
return {
  page = "edit",
  version = "19.1.4.11",
  clock = { start = 1700000000 },
  seed = 7,
  files = {
    ["/media/new_shot.mov"] = { fps = 25, frames = 50, type = "Video + Audio" },
    ["/media/whoosh.wav"] = { fps = 25, frames = 40, type = "Audio" },
  },
  projects = {
    {
      name = "Wedding",
      fps = 25,
      media = {
        name = "Master",
        clips = {
          { name = "A001.mov", path = "/media/A001.mov", fps = 25, frames = 250, type = "Video + Audio" },
          { name = "A002.mov", path = "/media/A002.mov", fps = 25, frames = 125, type = "Video + Audio" },
          { name = "song.mp3", path = "/media/song.mp3", fps = 25, frames = 1500, type = "Audio" },
        },
        folders = {
          { name = "Zelvo", clips = { { name = "Title Template", type = "Fusion Title", frames = 150 } } },
        },
      },
      timelines = {
        {
          name = "Main Edit", start_frame = 90000, width = 1920, height = 1080, playhead = 90010,
          tracks = {
            video = {
              { name = "Video 1", items = {
                { clip = "A001.mov", start = 90000, duration = 250 },
                { clip = "A002.mov", start = 90250, duration = 125, color = "Orange" },
              } },
              { name = "Titles", items = {
                { name = "Hello", clip = "Title Template", start = 90000, duration = 75,
                  comps = { { tools = {
                    { name = "Template", id = "TextPlus", inputs = { StyledText = "Hello", Size = 0.08 } },
                    { name = "MediaOut1", id = "MediaOut", inputs = { Input = { source = "Template" } } },
                  } } },
                  nodes = { { label = "base", lut = "", tools = { "ColorCorrector", 4194304 } } } },
              } },
            },
            audio = {
              { name = "Audio 1", subtype = "stereo", items = {
                { clip = "A001.mov", start = 90000, duration = 250 },
              } },
              { name = "Music", subtype = "stereo", locked = true, items = {
                { clip = "song.mp3", start = 90000, duration = 375 },
              } },
            },
          },
        },
        { name = "Second", start_frame = 86400, fps = 30 },
      },
      render = { jobs = { { id = "job-1", timeline = "Main Edit", target_dir = "/out", file = "wedding.mp4" } } },
    },
    { name = "Archive" },
  },
}
