# vesk_find_python(<variable> <imports>): sets <variable> to the first interpreter, of Debian's
# /usr/bin/python3 and the python3 on the PATH at configure time, that runs "import <imports>"
# (for example "numpy, pytest"); empty when none does.
function(vesk_find_python variable imports)
  set(candidates /usr/bin/python3)
  find_program(VESK_PATH_PYTHON NAMES python3)
  if(VESK_PATH_PYTHON)
    list(APPEND candidates ${VESK_PATH_PYTHON})
  endif()
  set(found "")
  foreach(candidate IN LISTS candidates)
    if(EXISTS ${candidate})
      execute_process(COMMAND ${candidate} -c "import ${imports}"
        RESULT_VARIABLE missing OUTPUT_QUIET ERROR_QUIET)
      if(missing EQUAL 0)
        set(found ${candidate})
        break()
      endif()
    endif()
  endforeach()
  set(${variable} ${found} PARENT_SCOPE)
endfunction()
