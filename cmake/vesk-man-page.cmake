# Writes the man page of the vesk program from its own --help texts with help2man: the program's
# help gives the synopsis and the options, every command's help becomes a subsection of COMMANDS.
# Run by the build as: cmake -DVESK=program -DHELP2MAN=help2man -DOUTPUT=vesk.1 -P this file
set(commands train predict sensitivity invert info)
set(include_file "${OUTPUT}.include")
set(text "[COMMANDS]\n")
foreach(command IN LISTS commands)
  execute_process(COMMAND "${VESK}" ${command} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${VESK} ${command} --help failed (${status})")
  endif()
  # Literal text in roff: a backslash is \e, and a line that starts with '.' or "'" is protected.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(APPEND text ".SS vesk ${command}\n.nf\n${help}.fi\n")
endforeach()
string(APPEND text "[EXIT STATUS]\n0 on success, 1 when data or files are wrong or a run fails, "
  "2 for bad arguments.\n")
file(WRITE "${include_file}" "${text}")
execute_process(COMMAND "${HELP2MAN}" --no-info --no-discard-stderr
    --name "train and use the vesk network on CSV data" --section 1
    --include "${include_file}" --output "${OUTPUT}" "${VESK}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed (${status})")
endif()
