#!/bin/sh
# Run by the setup when it has finished (its command), with the readme as parameter.
echo "--- the setup's command shows $1:"
cat "$1"
