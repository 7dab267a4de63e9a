# Lists the Task Scheduler folders (Windows PowerShell 5.1): one folder path per line on
# standard output, the root "\" first, and nothing else on either stream. A folder that cannot
# be listed is left out with what lies below it. Exit code 1, with no output, when the Task
# Scheduler service cannot be reached.

[Console]::OutputEncoding = [System.Text.UTF8Encoding]::new($false)
$ErrorActionPreference = 'Stop'

function Write-Folders($folder) {
    [Console]::Out.WriteLine([string]$folder.Path)
    try {
        $subfolders = @($folder.GetFolders(0))
    } catch {
        return
    }
    foreach ($subfolder in $subfolders) {
        try {
            Write-Folders $subfolder
        } catch {
            # A folder whose path cannot be read is skipped.
        }
    }
}

try {
    $service = New-Object -ComObject Schedule.Service
    $service.Connect()
    $root = $service.GetFolder('\')
} catch {
    exit 1
}

Write-Folders $root
# The program reads a listing without this last line as cut short.
[Console]::Out.WriteLine('#LISTING-END')
exit 0
