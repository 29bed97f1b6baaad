# Renders a man page as plain text with Windows line ends.
# usage: cmake -DGROFF=groff -DPAGE=page.1 -DOUT=page.txt -P text-manual.cmake
execute_process(COMMAND ${GROFF} -man -Tutf8 -P-cbou ${PAGE} OUTPUT_VARIABLE text
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "groff failed on ${PAGE}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
