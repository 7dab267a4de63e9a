# Lists every scheduled task through the Task Scheduler service (Windows PowerShell 5.1).
#
# One JSON object per line on standard output:
#   {"path":"\\Vendor\\Updater","xml":"<?xml ...","state":3}   a task; state is the Task
#                                                               Scheduler's number (4 running, 2 queued)
#   {"type":"error","message":...,"diagnostic":...,"stackTrace":...}
#   {"type":"warning","message":...}                           some tasks need administrator rights
# A folder or task that cannot be read because access is denied is reported with its path
# between single quotes and the words "Access is denied", as
#   Unable to list scheduled tasks in the folder '<folder>': ...
#   Could not read scheduled task '<task>': ...
# so the reader can mark that folder. The walk goes on after such errors (exit code 0); when
# the service cannot be reached at all the exit code is 1.

[Console]::OutputEncoding = [System.Text.UTF8Encoding]::new($false)
$ErrorActionPreference = 'Stop'

$script:accessDenied = $false

function Write-Record($record) {
    [Console]::Out.WriteLine((ConvertTo-Json -InputObject $record -Compress -Depth 3))
}

function Test-AccessDenied($exception) {
    for ($e = $exception; $null -ne $e; $e = $e.InnerException) {
        if ($e -is [System.UnauthorizedAccessException]) { return $true }
        # E_ACCESSDENIED
        if ($e.HResult -eq -2147024891) { return $true }
    }
    return $false
}

# The message holds no single quote but the two around the path: the reader takes the text
# between the first and the last one as the path.
function Write-Failure([string]$lead, [string]$path, $errorRecord) {
    $exception = $errorRecord.Exception
    if (Test-AccessDenied $exception) {
        $script:accessDenied = $true
        $message = "$lead '$path': Access is denied. Administrator access may be required."
    } else {
        $message = "$lead '$path'."
    }
    $diagnostic = [string]$exception.Message
    if ($exception.HResult) { $diagnostic += (' (HRESULT 0x{0:X8})' -f $exception.HResult) }
    Write-Record ([ordered]@{
            type       = 'error'
            message    = $message
            diagnostic = $diagnostic
            stackTrace = [string]$errorRecord.ScriptStackTrace
        })
}

function Read-Folder($folder) {
    $folderPath = [string]$folder.Path
    try {
        # 1 = TASK_ENUM_HIDDEN: hidden tasks run as well as any other.
        $tasks = @($folder.GetTasks(1))
    } catch {
        Write-Failure 'Unable to list scheduled tasks in the folder' $folderPath $_
        $tasks = @()
    }
    foreach ($task in $tasks) {
        $taskPath = ''
        try {
            $taskPath = [string]$task.Path
            Write-Record ([ordered]@{
                    path  = $taskPath
                    xml   = [string]$task.Xml
                    state = [int]$task.State
                })
        } catch {
            if ([string]::IsNullOrEmpty($taskPath)) { $taskPath = $folderPath.TrimEnd('\') + '\' + [string]$task.Name }
            Write-Failure 'Could not read scheduled task' $taskPath $_
        }
    }
    try {
        $subfolders = @($folder.GetFolders(0))
    } catch {
        Write-Failure 'Unable to list scheduled tasks in the folder' $folderPath $_
        $subfolders = @()
    }
    foreach ($subfolder in $subfolders) {
        Read-Folder $subfolder
    }
}

try {
    $service = New-Object -ComObject Schedule.Service
    $service.Connect()
    $root = $service.GetFolder('\')
} catch {
    Write-Record ([ordered]@{
            type       = 'error'
            message    = 'Windows Task Scheduler could not be reached.'
            diagnostic = [string]$_.Exception.Message
            stackTrace = [string]$_.ScriptStackTrace
        })
    exit 1
}

try {
    Read-Folder $root
} catch {
    Write-Record ([ordered]@{
            type       = 'error'
            message    = 'Windows Task Scheduler reported a collection error.'
            diagnostic = [string]$_.Exception.Message
            stackTrace = [string]$_.ScriptStackTrace
        })
}

if ($script:accessDenied) {
    Write-Record ([ordered]@{
            type    = 'warning'
            message = 'Administrator access may be required to read some scheduled tasks.'
        })
}
# The program reads a listing without this last record as cut short.
Write-Record ([ordered]@{ type = 'end' })
exit 0
