# Writes the help of vesk train-many, as the fleet's own parser prints it, into a C++ include file
# (a raw string literal), so that the program shows it without running Python. Without an
# interpreter that can import the package at build time, a short text stands in for it.
# Run by the build as: cmake -DPYTHON=python3 -DPACKAGE=python-dir -DOUTPUT=file -P this file
set(ENV{PYTHONPATH} "${PACKAGE}")
set(ENV{VESK_FLEET_PROGRAM} "vesk train-many")
set(ENV{COLUMNS} "100")
set(help "")
if(PYTHON)
  execute_process(COMMAND "${PYTHON}" -m vesk.fleet --help
    OUTPUT_VARIABLE help RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0)
    set(help "")
  endif()
endif()
if(help STREQUAL "")
  string(CONCAT help "usage: vesk train-many [-h] [options] MANIFEST\n\n"
    "Train every job of MANIFEST, a CSV file with one job a row, on all cores or a Dask cluster,\n"
    "with the vesk Python package (python3 -m vesk.fleet). This program was built without an\n"
    "interpreter that imports the package, so the options are not listed here; run\n"
    "'python3 -m vesk.fleet --help' with the package installed. VESK_PYTHON names the\n"
    "interpreter that runs the fleet.\n")
endif()
file(WRITE "${OUTPUT}.new" "R\"vesk_help(${help})vesk_help\"\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
