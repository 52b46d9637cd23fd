#!/bin/sh
# comment
NAME=value
if [ -n "$NAME" ] && test ${NAME} != 'x'; then
  echo $(date) $1 $? --flag -v 42 a42 x=1
fi
local-name done-x esac
