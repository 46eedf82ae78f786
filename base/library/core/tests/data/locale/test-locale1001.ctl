100100007 "Plug-in seven"
