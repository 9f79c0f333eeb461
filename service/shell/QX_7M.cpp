// Main window of the service program (unit QX_7M).
