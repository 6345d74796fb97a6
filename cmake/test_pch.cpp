// The object the test programs' shared precompiled header is made for; it holds nothing.
