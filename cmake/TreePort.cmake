# A loopback port of this build tree's own, so that runs of several trees on one machine do not
# collide: 10000-29999, below the range the kernel hands out to outgoing connections (32768-60999 by
# default), where a client's port could briefly hold ours and the test server would fail to bind.
function(tolquen_tree_port out_var)
  string(MD5 tree_hash "${CMAKE_BINARY_DIR}")
  string(SUBSTRING "${tree_hash}" 0 4 tree_hash)
  math(EXPR port "0x${tree_hash} % 20000 + 10000")
  set(${out_var} ${port} PARENT_SCOPE)
endfunction()
