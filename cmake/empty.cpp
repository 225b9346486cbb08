// libQMDevGui is made of its component libraries; this file only gives the target a source.
