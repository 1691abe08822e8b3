@echo off
rem Run by the Windows setup when it has finished (its command), with the readme as parameter:
rem shows it in a console window that closes by itself after a few seconds.
echo --- the setup's command shows %1:
type %1
ping -n 4 127.0.0.1 >nul
