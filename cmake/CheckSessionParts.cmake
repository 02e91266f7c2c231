# Run by the session_parts test: cmake -DSOURCE_DIR=... -P this.
# Fails when a file outside src/session names a session's engine parts: its link or remote link (a
# member reached through something called session), one of its requests, or its scheduler. Front ends
# and tests use the session's calls and events; the link, the requests and the scheduler are tested on
# their own instances in their folders, which are not looked at.
cmake_minimum_required(VERSION 3.25)
set(looked_at src cli bench tools tests sim station)
set(own_folders src/session src/link src/requests tests/link tests/requests)
# Files that may still name them, each with its reason, until they move to the session's calls. Empty:
# nothing outside the session reaches in.
set(allowed "")

set(requests "errorRequest|remoteRequest|checksumRequest|statusRequest|beamModeRequest|dateTimeRequest")
string(APPEND requests "|versionRequest|timerRequest|gainRequest|beamStopRequest|scanfailRequest")
set(member_end "([^A-Za-z0-9_]|$)")
set(through_session "[Ss]ession(\\(\\))?[ \t]*(\\.|->)[ \t]*(link|remoteLink)${member_end}")
set(named_part "(\\.|->)[ \t]*(${requests}|scheduler)${member_end}")
set(faults "")
foreach(folder IN LISTS looked_at)
    file(GLOB_RECURSE files "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.h")
    foreach(file IN LISTS files)
        file(RELATIVE_PATH relative "${SOURCE_DIR}" "${file}")
        set(own FALSE)
        foreach(own_folder IN LISTS own_folders)
            string(FIND "${relative}" "${own_folder}/" at)
            if(at EQUAL 0)
                set(own TRUE)
            endif()
        endforeach()
        if(own OR relative IN_LIST allowed)
            continue()
        endif()
        file(STRINGS "${file}" lines REGEX "(${through_session})|(${named_part})")
        foreach(line IN LISTS lines)
            string(STRIP "${line}" line)
            string(APPEND faults "${relative}: names a session's part: ${line}\n")
        endforeach()
    endforeach()
endforeach()
if(faults)
    message(FATAL_ERROR "Use the session's calls and events instead:\n${faults}")
endif()
