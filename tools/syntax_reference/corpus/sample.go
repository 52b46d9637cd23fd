package main

import "fmt"

func main() {
	var raw = `backquote is plain here`
	for i := range 10 { fmt.Println(i, 0b1010, 3.14, nil, iota) }
	/* comment /* not nested */ x := 1 */
}
