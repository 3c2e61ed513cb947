// The unit that owns the tests' precompiled header (see tf_test_pch in
// CMakeLists.txt); it has no code of its own.
