# The cases of tests/fixed_data_directory_check.cmake, one test each (tests/CMakeLists.txt):
# a directory that is not absolute on the target system, or one with a
# trailing separator, must stop the configure with its message; an absolute
# one must be taken and reach the program as the same text.
#
# target|directory|what the configure says (refused) or the C++ literal (accepted)
set(refused
  "linux|data/run1|must be an absolute path"
  "linux|~/mydata|~ is not expanded here"
  "linux|C:/data/run1|must be an absolute path"
  "linux|/tmp/run1/|must not end in a slash"
  "windows|C:data|must be an absolute path"
  "windows|/data/run1|must be an absolute path"
  "windows|C:\\data\\run1\\|must not end in a slash")
set(accepted
  "linux|/tmp/run1|\"/tmp/run1\""
  "windows|C:/data/run1|\"C:/data/run1\""
  "windows|C:\\data\\run1|\"C:\\\\data\\\\run1\""
  "windows|\\\\server\\share\\run1|\"\\\\\\\\server\\\\share\\\\run1\"")
